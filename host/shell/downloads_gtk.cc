#include "shell/downloads_gtk.h"

#include <cerrno>
#include <cstring>

#include "shell/download_target.h"
#include "shell/fd.h"
#include "shell/gobject_ptr.h"

namespace tarnwell::shell {
namespace {

// How a download ended, kept on it until "finished" comes: refused by the
// host (no place for it), or failed.
constexpr const char* kRefusedKey = "tarnwell-refused";
constexpr const char* kFailedKey = "tarnwell-failed";
// The page has heard where the download goes (or that it goes nowhere).
constexpr const char* kToldKey = "tarnwell-told";
// The entry of the staging folder the web view writes the download to, the
// file it made there, and the name the page gave the download.
constexpr const char* kStagedKey = "tarnwell-staged";
constexpr const char* kWrittenKey = "tarnwell-written";
constexpr const char* kSuggestedKey = "tarnwell-suggested";

const char* data_text(WebKitDownload* download, const char* key) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), key));
}

// Why a staged file cannot be taken, in words the page can show.
ErrorText unusable_staged(int err) {
  switch (err) {
    case ENOENT:
      return {"The download failed: its content is gone"};
    case ELOOP:
    case EMLINK:
    case ESTALE:
      return {"The download failed: another program replaced it before it was saved"};
    default:
      return {std::string("The download failed: ") + std::strerror(err)};
  }
}

}  // namespace

Downloads::Downloads(CompiledScope scope, const UserFolders& folders, std::string verdict_script, Report report)
    : scope_(std::move(scope)),
      folders_(folders),
      verdict_script_(std::move(verdict_script)),
      report_(std::move(report)) {
  remove_abandoned_staging(g_get_tmp_dir());
  remove_abandoned_parts(scope_, folders_);
}

// The staging folder's own destructor removes what is left in it: files of
// downloads that never finished.
Downloads::~Downloads() = default;

StagingFolder* Downloads::staging_folder() {
  if (!staging_) {
    auto made = StagingFolder::make(g_get_tmp_dir());
    if (made) staging_ = std::move(made).value();
  }
  return staging_.get();
}

void Downloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), self);
  g_signal_connect(download, "created-destination", G_CALLBACK(&Downloads::on_created_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), self);
}

// A link click cannot see what became of its download, so the page is told
// once, as soon as the host knows: the verdict goes to the page as data, an
// argument of the verdict script, never as part of the script's text.
void Downloads::tell_page(WebKitDownload* download, const Result<std::string, ErrorText>& target) {
  if (g_object_get_data(G_OBJECT(download), kToldKey)) return;
  g_object_set_data(G_OBJECT(download), kToldKey, GINT_TO_POINTER(1));
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view || verdict_script_.empty()) return;  // not one of the page's
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* url = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string detail = download_verdict_json(url ? url : "", target);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "detail", g_variant_new_string(detail.c_str()));
  webkit_web_view_call_async_javascript_function(view, verdict_script_.c_str(), -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The web view opens its destination by path, again and again as it writes:
// it is given a path through the staging folder's descriptor, under a name
// that folder has never held, so neither a swap of the folder's own name nor
// a file already there can send the download elsewhere. Whether the
// download has a place at all is known now, so a download with none is not
// even taken.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto folder = downloads_folder(d->scope_, d->folders_);
  StagingFolder* staging = d->staging_folder();
  if (folder && !staging) folder = ErrorText{"Cannot create the download: no folder to write it in first"};
  if (!folder) {
    d->tell_page(download, folder);
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string staged = std::to_string(++d->staged_);
  g_object_set_data_full(G_OBJECT(download), kStagedKey, g_strdup(staged.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(download), kSuggestedKey, g_strdup(suggested ? suggested : ""), g_free);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, staging->entry_path(staged).c_str());
  return TRUE;
}

// The file the web view has just made: the one it writes, and so the only
// one the host takes once the download is complete.
void Downloads::on_created_destination(WebKitDownload* download, gchar*, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  const char* staged = data_text(download, kStagedKey);
  if (!staged || !d->staging_) return;
  auto made = d->staging_->look(staged);
  if (!made) return;
  g_object_set_data_full(G_OBJECT(download), kWrittenKey, new struct stat(made.value()),
                         [](gpointer st) { delete static_cast<struct stat*>(st); });
}

// A download that fails (an object URL the page revoked) still owes the page
// its verdict.
void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  std::string why = "The download failed";
  if (error && error->message && *error->message) why = why + ": " + error->message;
  static_cast<Downloads*>(self)->tell_page(download, ErrorText{why});
}

// WebKit ends every download with "finished", a failed one after "failed".
// A complete one goes to its place now, and the page hears where.
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  const char* staged = data_text(download, kStagedKey);
  const char* outcome = g_object_get_data(G_OBJECT(download), kRefusedKey)  ? "refused"
                        : g_object_get_data(G_OBJECT(download), kFailedKey) ? "failed"
                                                                             : "finished";
  std::string to;
  if (staged && std::string_view(outcome) == "finished") {
    auto* written = static_cast<const struct stat*>(g_object_get_data(G_OBJECT(download), kWrittenKey));
    auto content = d->staging_->open_staged(staged, written);
    Result<std::string, ErrorText> placed =
        content ? place_download(content.value().get(), data_text(download, kSuggestedKey), d->scope_, d->folders_)
                : Result<std::string, ErrorText>(unusable_staged(content.error()));
    d->tell_page(download, placed);
    if (placed) {
      to = placed.value();
    } else {
      outcome = "refused";
    }
  }
  if (staged) d->staging_->remove(staged);
  if (d->report_) d->report_(outcome, to);
}

}  // namespace tarnwell::shell
