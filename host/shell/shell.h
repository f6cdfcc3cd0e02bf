#pragma once

// The window shell as the host sees it. Nothing here names GTK or WebKit:
// the backend behind it lives in this folder's *_gtk.cc files.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/core_services.h"
#include "shell/file_jobs.h"
#include "shell/opener_service.h"
#include "shell/path_scope.h"
#include "shell/router.h"

namespace tarnwell::shell {

// What a service may use once the application runs.
struct ServiceEnv {
  const config::AppContext* context = nullptr;
  const UserFolders* folders = nullptr;
  RuntimeScope* runtime_scope = nullptr;
  DialogBackend* dialogs = nullptr;
  Launcher* launcher = nullptr;
  FileJobs* file_jobs = nullptr;
  Executor* executor = nullptr;
};

// A service as registered before the application runs: its page scripts
// (file names of the embedded shell scripts) and how to build it.
struct ServiceDescriptor {
  std::string name;
  std::vector<std::string> page_scripts;
  std::function<Service(const ServiceEnv&)> build;
};

// The file-dialog service; its page script replaces the page's alert and
// confirm with native dialogs.
ServiceDescriptor dialog_service();
// The file-access service with its default settings.
ServiceDescriptor fs_service();
// The default-application service; with link interception its page script
// sends web, mail and telephone links to the default application.
ServiceDescriptor opener_service(bool intercept_links);

// Only the test and benchmark executables set these; the shipped host never
// does.
struct ShellTestHooks {
  // Lets WebKitWebDriver drive the window: the view is marked as controlled
  // by automation and handed to the automation session.
  bool allow_automation = false;
  // Writes "first-script <unix ms>" to standard output when the page's
  // first own script is about to run.
  bool report_first_script = false;
  // Writes {"probe":"window-closed","at":<unix ms>} to standard output when
  // the window is gone, so that a test can time the shutdown from there.
  bool report_window_closed = false;
  // Writes {"probe":"page-kept","uri":…} to standard output each time the
  // top frame stays on the page over a navigation that was refused or
  // failed, and {"probe":"download","outcome":…,"to":…} when a download
  // ends, so that a test can wait for the host's decision.
  bool report_navigation = false;
  // Writes {"probe":"context-menu","items":[…]} to standard output each time
  // the page's context menu is asked for, with the items it kept (none when
  // no menu is shown).
  bool report_context_menu = false;
  // Writes {"probe":"view-ended","reason":…,"reloading":…} to standard
  // output each time the view's page process ends, with how it ended (and
  // "signal" or "status" when the process's exit says) and whether the page
  // is loaded again; and {"probe":"view-message","texts":[…]} with the
  // texts of the message about it once that is on screen.
  bool report_view_ended = false;
  // Draws the page without accelerated compositing (the engine's hardware
  // acceleration policy "never"), for the benches that compare it.
  bool never_accelerate = false;
};

class ShellBuilder {
 public:
  ShellBuilder();
  ~ShellBuilder();
  ShellBuilder(ShellBuilder&&) noexcept;
  ShellBuilder& operator=(ShellBuilder&&) noexcept;

  ShellBuilder& add_service(ServiceDescriptor service);
  ShellBuilder& invoke_handler(AppCommandHandler handler);
  ShellBuilder& test_hooks(ShellTestHooks hooks);

  // Builds the window "main" with its web view and the page from the
  // context, then runs the event loop on the calling (main) thread. The
  // exit code after the window closed, or why the application could not
  // run (no display, no window, no web view).
  Result<int, std::string> run(config::AppContext context);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwell::shell
