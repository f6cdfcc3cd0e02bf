#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/path_scope.h"
#include "shell/service.h"

namespace tarnwell::shell {

// Decides where every download of the view goes, whether the page started
// it with a user action or not: into the permitted Downloads folder, as a
// new file without a name that the web view writes through the path of the
// host's descriptor of it (download_target.h). Once it is complete a worker
// syncs it and gives it a name no file has yet (place_download); with no
// such folder the download is cancelled before it starts. The page that
// started a download is told the verdict once the file is in place or the
// download has failed: taken, with the name of its file, or refused, with
// why. Main thread only; `executor` runs the syncs and links.
class Downloads {
 public:
  // How a download ended ("finished", "failed" or "refused": no place for
  // it) and where it went; for the test probes.
  using Report = std::function<void(std::string_view outcome, std::string_view destination)>;
  // `folders` and `executor` must outlive this. `verdict_script` is the body
  // of the function that hands the page its verdict (as `detail`, JSON
  // text).
  Downloads(CompiledScope scope, const UserFolders& folders, Executor& executor, std::string verdict_script,
            Report report = {});
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  void attach(WebKitWebContext* context);

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  void tell_page(WebKitDownload* download, const Result<std::string, ErrorText>& target);
  void ended(WebKitDownload* download, const Result<std::string, ErrorText>& placed);

  CompiledScope scope_;
  const UserFolders& folders_;
  Executor& executor_;
  std::string verdict_script_;
  Report report_;
  // Gone with this object: a link that a worker finishes after the window
  // closed tells nobody.
  std::shared_ptr<Downloads*> alive_;
};

}  // namespace tarnwell::shell
