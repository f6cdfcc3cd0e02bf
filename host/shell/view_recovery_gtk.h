#pragma once

// What the window does when the web view's page process ends (a crash, a
// kill, the engine's memory limit): the view would otherwise keep its last
// picture and take no input, and the page's work would be gone without a
// word. The page is loaded again in the same web context, so local storage
// (the accepted terms, the settings) stays, and a native message says that
// the view stopped and that work not saved to a project file is lost; it
// comes from the host because the page that could say it is gone. After
// ViewEnds::kLimit ends within ViewEnds::kWindow the page is not loaded
// again: the message says so and, the page's own close button being gone
// with it, closes the window when answered. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/view_ends.h"

namespace tarnwell::shell {

class ViewRecovery {
 public:
  // `page` is the address loaded again; `close_window` ends the window.
  // `report`, when set, hears each end with its reason and whether the page
  // is loaded again; for the test probes.
  using Report = std::function<void(std::string_view reason, bool reloading)>;
  ViewRecovery(std::string page, std::function<void()> close_window, Report report = {});
  ~ViewRecovery();
  ViewRecovery(const ViewRecovery&) = delete;
  ViewRecovery& operator=(const ViewRecovery&) = delete;

  // `parent` is the window the message belongs to.
  void attach(WebKitWebView* view, GtkWindow* parent);

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  void show_message(bool reloading);

  std::string page_;
  std::function<void()> close_window_;
  Report report_;
  GtkWindow* parent_ = nullptr;
  GtkWidget* message_ = nullptr;
  ViewEnds ends_;
  bool stopped_ = false;
};

}  // namespace tarnwell::shell
