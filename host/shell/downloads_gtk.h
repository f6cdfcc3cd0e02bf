#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/path_scope.h"
#include "shell/staging_folder.h"

namespace tarnwell::shell {

// Decides where every download of the view goes, whether the page started
// it with a user action or not: the web view writes it into a staging folder
// of the host's own (staging_folder.h), and once complete the host puts it
// into the permitted Downloads folder under a name no file has yet
// (place_download); with no such folder the download is cancelled before it
// starts. The page that started a download is told the verdict once the file
// is in place or the download has failed: taken, with the name of its file,
// or refused, with why. At start it removes what killed runs left: staging
// folders in the system's temporary folder and part-files in Downloads.
// Main thread only.
class Downloads {
 public:
  // How a download ended ("finished", "failed" or "refused": no place for
  // it) and where it went; for the test probes.
  using Report = std::function<void(std::string_view outcome, std::string_view destination)>;
  // `folders` must outlive this. `verdict_script` is the body of the
  // function that hands the page its verdict (as `detail`, JSON text).
  Downloads(CompiledScope scope, const UserFolders& folders, std::string verdict_script, Report report = {});
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  void attach(WebKitWebContext* context);

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_created_destination(WebKitDownload* download, gchar* destination, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  void tell_page(WebKitDownload* download, const Result<std::string, ErrorText>& target);
  // Made on the first download; null while it cannot be.
  StagingFolder* staging_folder();

  CompiledScope scope_;
  const UserFolders& folders_;
  std::string verdict_script_;
  Report report_;
  std::unique_ptr<StagingFolder> staging_;
  unsigned long staged_ = 0;
};

}  // namespace tarnwell::shell
