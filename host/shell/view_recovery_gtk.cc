#include "shell/view_recovery_gtk.h"

#include <cstdio>

namespace tarnwell::shell {
namespace {

const char* reason_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "memory-limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated";
  }
  return "unknown";
}

constexpr const char* kStopped = "The view stopped unexpectedly.";
constexpr const char* kReloaded =
    "The page has been loaded again. Work not saved to a project file is lost; your settings and the accepted "
    "terms are kept.";
constexpr const char* kGivenUp =
    "It stopped three times within a minute, so the page is not loaded again. Work not saved to a project file is "
    "lost; your settings and the accepted terms are kept. Close the window and start Tarnwell again.";

}  // namespace

ViewRecovery::ViewRecovery(std::string page, std::function<void()> close_window, Report report)
    : page_(std::move(page)), close_window_(std::move(close_window)), report_(std::move(report)) {}

ViewRecovery::~ViewRecovery() {
  if (message_) gtk_widget_destroy(message_);
}

void ViewRecovery::attach(WebKitWebView* view, GtkWindow* parent) {
  parent_ = parent;
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&ViewRecovery::on_terminated), this);
}

void ViewRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* r = static_cast<ViewRecovery*>(self);
  if (r->stopped_) return;
  bool reloading = r->ends_.record(ViewEnds::Clock::now());
  r->stopped_ = !reloading;
  std::fprintf(stderr, "tarnwell: the view's page process ended (%s); %s\n", reason_name(reason),
               reloading ? "loading the page again" : "not loading the page again");
  if (r->report_) r->report_(reason_name(reason), reloading);
  if (reloading) webkit_web_view_load_uri(view, r->page_.c_str());
  r->show_message(reloading);
}

// One message at a time: a later end replaces the one still up.
void ViewRecovery::show_message(bool reloading) {
  if (message_) gtk_widget_destroy(message_);
  message_ = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                    reloading ? GTK_BUTTONS_OK : GTK_BUTTONS_CLOSE, "%s", kStopped);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message_), "%s", reloading ? kReloaded : kGivenUp);
  gtk_window_set_title(GTK_WINDOW(message_), "Tarnwell");
  g_signal_connect(message_, "response", G_CALLBACK(&ViewRecovery::on_response), this);
  g_signal_connect(message_, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto* r = static_cast<ViewRecovery*>(self);
                     if (r->message_ == w) r->message_ = nullptr;
                   }),
                   this);
  gtk_widget_show(message_);
}

void ViewRecovery::on_response(GtkDialog* dialog, gint, gpointer self) {
  auto* r = static_cast<ViewRecovery*>(self);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (r->stopped_) r->close_window_();
}

}  // namespace tarnwell::shell
