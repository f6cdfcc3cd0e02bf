#include "shell/downloads_gtk.h"

#include "shell/download_target.h"

namespace tarnwell::shell {
namespace {

// How a download ended, kept on it until "finished" comes: refused by the
// host (no place for it), or failed.
constexpr const char* kRefusedKey = "tarnwell-refused";
constexpr const char* kFailedKey = "tarnwell-failed";

}  // namespace

Downloads::Downloads(CompiledScope scope, const UserFolders& folders, Report report)
    : scope_(std::move(scope)), folders_(folders), report_(std::move(report)) {}

void Downloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* d = static_cast<Downloads*>(self);
  auto target = create_download_file(suggested ? suggested : "", d->scope_, d->folders_);
  if (!target) {
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  // The empty file just made is ours to write over.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, target->c_str());
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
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
