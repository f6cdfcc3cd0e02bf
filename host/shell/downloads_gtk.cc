#include "shell/downloads_gtk.h"

#include "shell/download_target.h"

namespace tarnwell::shell {
namespace {

// How a download ended, kept on it until "finished" comes: refused by the
// host (no place for it), or failed.
constexpr const char* kRefusedKey = "tarnwell-refused";
constexpr const char* kFailedKey = "tarnwell-failed";
// The page has heard where the download goes (or that it goes nowhere).
constexpr const char* kToldKey = "tarnwell-told";

}  // namespace

Downloads::Downloads(CompiledScope scope, const UserFolders& folders, std::string verdict_script, Report report)
    : scope_(std::move(scope)),
      folders_(folders),
      verdict_script_(std::move(verdict_script)),
      report_(std::move(report)) {}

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

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto target = create_download_file(suggested ? suggested : "", d->scope_, d->folders_);
  d->tell_page(download, target);
  if (!target) {
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  // The empty file just made is ours to write over.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, target.value().c_str());
  return TRUE;
}

// A download that fails before its place is decided (an object URL the page
// revoked) still owes the page its verdict.
void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  std::string why = "The download failed";
  if (error && error->message && *error->message) why = why + ": " + error->message;
  static_cast<Downloads*>(self)->tell_page(download, ErrorText{why});
}

// WebKit ends every download with "finished", a failed one after "failed".
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  if (!d->report_) return;
  const char* outcome = g_object_get_data(G_OBJECT(download), kRefusedKey)  ? "refused"
                        : g_object_get_data(G_OBJECT(download), kFailedKey) ? "failed"
                                                                             : "finished";
  const char* to = webkit_download_get_destination(download);
  d->report_(outcome, to ? to : "");
}

}  // namespace tarnwell::shell
