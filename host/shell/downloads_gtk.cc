#include "shell/downloads_gtk.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "shell/download_target.h"
#include "shell/new_file.h"

namespace tarnwell::shell {
namespace {

// How a download ended, kept on it until "finished" comes: refused by the
// host (no place for it), or failed.
constexpr const char* kRefusedKey = "tarnwell-refused";
constexpr const char* kFailedKey = "tarnwell-failed";
// The page has heard where the download goes (or that it goes nowhere).
constexpr const char* kToldKey = "tarnwell-told";
// The file the web view writes the download to, until it is placed.
constexpr const char* kFileKey = "tarnwell-file";

// A download's file without a name, the folder it was made in and the name
// the page gave the download. A complete one that the shutdown drops before
// a worker named it is named as it goes: it is the user's.
struct PendingFile {
  NewFile file;
  std::string folder;
  std::string suggested;
  bool complete = false;
  bool placed = false;

  Result<std::string, ErrorText> place() {
    placed = true;
    return place_download(file, suggested, folder);
  }
  ~PendingFile() {
    if (complete && !placed) place();
  }
};

}  // namespace

Downloads::Downloads(CompiledScope scope, const UserFolders& folders, Executor& executor, std::string verdict_script,
                     Report report)
    : scope_(std::move(scope)),
      folders_(folders),
      executor_(executor),
      verdict_script_(std::move(verdict_script)),
      report_(std::move(report)),
      alive_(std::make_shared<Downloads*>(this)) {
  // A file is given its name only once it is whole; what a run killed in
  // the instant of a replace left under a temporary name goes now.
  remove_abandoned_temps(scope_, folders_);
}

Downloads::~Downloads() = default;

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

// The web view opens its destination by path, again and again as it writes,
// and creates or truncates whatever that path leads to. The path it gets
// leads to the host's descriptor of a file that has no name yet: no entry
// exists that another program could plant, link or swap, and the file goes
// with its descriptor if the run ends before it has a name. Whether the
// download has a place at all is known now, so one with none is not even
// taken.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto refuse = [&](ErrorText why) {
    d->tell_page(download, why);
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  };
  auto folder = open_downloads_folder(d->scope_, d->folders_);
  if (!folder) return refuse(folder.error());
  auto made = NewFile::make(folder.value().dir.get(), 0666, nullptr);
  if (!made) return refuse(ErrorText{std::string("Cannot create the download: ") + std::strerror(made.error())});
  auto* pending = new PendingFile{std::move(made).value(), std::move(folder.value().path), suggested ? suggested : ""};
  std::string destination = pending->file.path();
  g_object_set_data_full(G_OBJECT(download), kFileKey, pending,
                         [](gpointer p) { delete static_cast<PendingFile*>(p); });
  // The file exists already, as the path's target; the web view is to write
  // it, not to put a file of its own in its place.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

// A download that fails (an object URL the page revoked) still owes the page
// its verdict.
// The web view says only that it cancelled the load when the disk is full:
// the file it wrote into tells.
void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  auto* pending = static_cast<PendingFile*>(g_object_get_data(G_OBJECT(download), kFileKey));
  std::string why = "The download failed";
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 whole = response ? webkit_uri_response_get_content_length(response) : 0;
  if (pending && no_space_left(pending->file.fd(), whole))
    why = why + ": " + std::strerror(ENOSPC);
  else if (error && error->message && *error->message)
    why = why + ": " + error->message;
  static_cast<Downloads*>(self)->tell_page(download, ErrorText{why});
}

void Downloads::ended(WebKitDownload* download, const Result<std::string, ErrorText>& placed) {
  tell_page(download, placed);
  if (report_) report_(placed ? "finished" : "refused", placed ? placed.value() : std::string());
}

// WebKit ends every download with "finished", a failed one after "failed".
// A complete one is synced and named on a worker, and the page hears where
// once it has its name; the main thread only hands it over.
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto* pending = static_cast<PendingFile*>(g_object_steal_data(G_OBJECT(download), kFileKey));
  const char* outcome = g_object_get_data(G_OBJECT(download), kRefusedKey)  ? "refused"
                        : g_object_get_data(G_OBJECT(download), kFailedKey) ? "failed"
                                                                             : "finished";
  if (!pending || std::string_view(outcome) != "finished") {
    delete pending;  // a file without a name goes with it
    if (d->report_) d->report_(outcome, "");
    return;
  }
  pending->complete = true;
  auto file = std::shared_ptr<PendingFile>(pending);
  g_object_ref(download);
  auto place = [file, download, alive = std::weak_ptr<Downloads*>(d->alive_), &exec = d->executor_] {
    auto placed = std::make_shared<Result<std::string, ErrorText>>(file->place());
    exec.on_main([placed, download, alive] {
      if (auto owner = alive.lock()) (*owner)->ended(download, *placed);
      g_object_unref(download);
    });
  };
  // With no worker to be had, the main thread does it: the download is the
  // user's, and it is complete.
  if (d->executor_.on_worker(place)) place();
}

}  // namespace tarnwell::shell
