#pragma once

// What the window does when the web view's page process ends (a crash, a
// kill, the engine's memory limit): the view would otherwise keep its last
// picture and take no input, and the page's work would be gone without a
// word. The dialogs that page opened go with it (the `page_ended` hook),
// the page is loaded again in the same web context, so local storage (the
// accepted terms, the settings) stays, and a native message says that the
// view stopped, that the workspace was cleared and work not saved to a
// project file is lost, and that the last saved project can be opened
// again; it comes from the host because the page that could say it is gone.
// After ViewEnds::kLimit ends within ViewEnds::kWindow the page is not
// loaded again: the message says so and, the page's own close button being
// gone with it, closes the window when answered.
//
// Each end is also written on standard error, naming a kill as a kill and a
// crash as a crash from the exit that SIGCHLD recorded for the page process
// (child_exits.h). That record can come a little after the engine's report
// of the end, so the line waits for it on the main loop, polling, for at
// most kExitWait; the reload and the message do not wait.
//
// Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/page_end.h"
#include "shell/view_ends.h"

namespace tarnwell::shell {

class ViewRecovery {
 public:
  static constexpr auto kExitWait = std::chrono::seconds(5);
  static constexpr auto kExitPoll = std::chrono::milliseconds(10);
  static constexpr const char* kPageProcessName = "WebKitWebProces";  // the kernel keeps 15 characters

  // `page` is the address loaded again; `close_window` ends the window;
  // `page_ended` runs first at every end, before the page is loaded again.
  // `report`, when set, hears each end once its line is written: how it
  // ended and whether the page is loaded again; for the test probes.
  // `message_shown`, when set, hears the message's texts as its labels
  // hold them, once it is on screen; for the test probes.
  using Report = std::function<void(const PageEnd& end, bool reloading)>;
  using MessageShown = std::function<void(const std::vector<std::string>& texts)>;
  ViewRecovery(std::string page, std::function<void()> close_window, std::function<void()> page_ended,
               Report report = {}, MessageShown message_shown = {});
  ~ViewRecovery();
  ViewRecovery(const ViewRecovery&) = delete;
  ViewRecovery& operator=(const ViewRecovery&) = delete;

  // `parent` is the window the message belongs to.
  void attach(WebKitWebView* view, GtkWindow* parent);

 private:
  struct PendingLine {
    EngineReason engine;
    bool reloading;
    std::chrono::steady_clock::time_point until;
    guint source = 0;
  };

  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static gboolean on_exit_poll(gpointer self);
  void learn_page_processes();
  // The recorded exit of a page process not yet accounted for, if any.
  std::optional<ChildExit> take_recorded_exit();
  void write_line(std::optional<ChildExit> exit);
  void show_message(bool reloading);

  std::string page_;
  std::function<void()> close_window_;
  std::function<void()> page_ended_;
  Report report_;
  MessageShown message_shown_;
  GtkWindow* parent_ = nullptr;
  GtkWidget* message_ = nullptr;
  ViewEnds ends_;
  bool stopped_ = false;
  // Page processes seen running and not yet reported ended.
  std::vector<pid_t> page_processes_;
  std::optional<PendingLine> pending_;
};

}  // namespace tarnwell::shell
