#include "shell/downloads_gtk.h"

#include <fcntl.h>
#include <glib/gstdio.h>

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
// Where the web view writes the download, and the name the page gave it.
constexpr const char* kStagedKey = "tarnwell-staged";
constexpr const char* kSuggestedKey = "tarnwell-suggested";

const char* data_text(WebKitDownload* download, const char* key) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), key));
}

}  // namespace

Downloads::Downloads(CompiledScope scope, const UserFolders& folders, std::string verdict_script, Report report)
    : scope_(std::move(scope)),
      folders_(folders),
      verdict_script_(std::move(verdict_script)),
      report_(std::move(report)) {}

// What is left in the staging folder is of downloads that never finished.
Downloads::~Downloads() {
  if (staging_.empty()) return;
  if (GDir* dir = g_dir_open(staging_.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      GCharPtr path(g_build_filename(staging_.c_str(), name, nullptr));
      g_unlink(path.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(staging_.c_str());
}

const std::string& Downloads::staging_folder() {
  if (staging_.empty()) {
    // Made new, readable by this user alone.
    GCharPtr tmpl(g_build_filename(g_get_tmp_dir(), "tarnwell-downloads-XXXXXX", nullptr));
    if (g_mkdtemp(tmpl.get())) staging_ = tmpl.get();
  }
  return staging_;
}

void Downloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), self);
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
// only a folder of the host's own, under a name it has never used, is safe
// to give it. Whether the download has a place at all is known now, so a
// download with none is not even taken.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto folder = downloads_folder(d->scope_, d->folders_);
  const std::string& staging = d->staging_folder();
  if (folder && staging.empty()) folder = ErrorText{"Cannot create the download: no folder to write it in first"};
  if (!folder) {
    d->tell_page(download, folder);
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string staged = staging + "/" + std::to_string(++d->staged_);
  g_object_set_data_full(G_OBJECT(download), kStagedKey, g_strdup(staged.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(download), kSuggestedKey, g_strdup(suggested ? suggested : ""), g_free);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, staged.c_str());
  return TRUE;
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
    Fd content(::open(staged, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Result<std::string, ErrorText> placed =
        content.valid() ? place_download(content.get(), data_text(download, kSuggestedKey), d->scope_, d->folders_)
                        : Result<std::string, ErrorText>(ErrorText{"The download failed: its content is gone"});
    d->tell_page(download, placed);
    if (placed) {
      to = placed.value();
    } else {
      outcome = "refused";
    }
  }
  if (staged) g_unlink(staged);
  if (d->report_) d->report_(outcome, to);
}

}  // namespace tarnwell::shell
