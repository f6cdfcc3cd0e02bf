#include "shell/view_recovery_gtk.h"

#include <algorithm>
#include <cstdio>

#include "shell/child_exits.h"

namespace tarnwell::shell {
namespace {

EngineReason engine_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return EngineReason::memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return EngineReason::terminated_by_api;
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return EngineReason::crashed;
}

constexpr const char* kStopped = "The view stopped unexpectedly.";
constexpr const char* kReloaded =
    "The page has been loaded again and its workspace was cleared: work not saved to a project file is lost. "
    "Your last saved project can be opened again. Your settings and the accepted terms are kept.";
constexpr const char* kGivenUp =
    "It stopped three times within a minute, so the page is not loaded again. The workspace was cleared: work not "
    "saved to a project file is lost; your settings and the accepted terms are kept. Close the window and start "
    "Tarnwell again; your last saved project can be opened again there.";

// The texts of the message's labels, as shown.
std::vector<std::string> label_texts(GtkWidget* message) {
  std::vector<std::string> out;
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(message));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_LABEL(c->data) && gtk_widget_get_visible(GTK_WIDGET(c->data)))
      out.emplace_back(gtk_label_get_text(GTK_LABEL(c->data)));
  g_list_free(children);
  return out;
}

}  // namespace

ViewRecovery::ViewRecovery(std::string page, std::function<void()> close_window, std::function<void()> page_ended,
                           Report report, MessageShown message_shown)
    : page_(std::move(page)),
      close_window_(std::move(close_window)),
      page_ended_(std::move(page_ended)),
      report_(std::move(report)),
      message_shown_(std::move(message_shown)) {}

ViewRecovery::~ViewRecovery() {
  // An end whose exit has not come yet is still written, as far as known.
  if (pending_) write_line(take_recorded_exit());
  if (message_) gtk_widget_destroy(message_);
}

void ViewRecovery::attach(WebKitWebView* view, GtkWindow* parent) {
  parent_ = parent;
  child_exits::install();
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&ViewRecovery::on_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&ViewRecovery::on_load_changed), this);
}

// A page process exists once a load has started. Something may have put a
// SIGCHLD handler of its own over the recorder since (a GLib that watches
// children by signal does when it starts its first child), so the recorder
// is put back in front of it here too.
void ViewRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self) {
  child_exits::install();
  static_cast<ViewRecovery*>(self)->learn_page_processes();
}

void ViewRecovery::learn_page_processes() {
  std::vector<pid_t> running = child_exits::children_named(kPageProcessName);
  // One that is gone without a recorded exit will never have one; its pid
  // may come back as another program's.
  std::erase_if(page_processes_, [&running](pid_t pid) {
    return std::find(running.begin(), running.end(), pid) == running.end() && !child_exits::find(pid);
  });
  for (pid_t pid : running) {
    if (std::find(page_processes_.begin(), page_processes_.end(), pid) != page_processes_.end()) continue;
    page_processes_.push_back(pid);
    child_exits::watch(pid);
  }
}

std::optional<ChildExit> ViewRecovery::take_recorded_exit() {
  for (auto it = page_processes_.begin(); it != page_processes_.end(); ++it) {
    if (auto exit = child_exits::find(*it)) {
      page_processes_.erase(it);
      return exit;
    }
  }
  return std::nullopt;
}

void ViewRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* r = static_cast<ViewRecovery*>(self);
  if (r->stopped_) return;
  // An earlier end still waiting for its exit is written first, as known.
  if (r->pending_) r->write_line(r->take_recorded_exit());
  // The ended process is still listed until it is reaped: one that ended
  // before any load event told of it is found here.
  r->learn_page_processes();
  bool reloading = r->ends_.record(ViewEnds::Clock::now());
  r->stopped_ = !reloading;
  if (r->page_ended_) r->page_ended_();
  if (reloading) webkit_web_view_load_uri(view, r->page_.c_str());
  r->show_message(reloading);

  r->pending_ = PendingLine{engine_reason(reason), reloading, std::chrono::steady_clock::now() + kExitWait};
  if (auto exit = r->take_recorded_exit()) return r->write_line(exit);
  r->pending_->source = g_timeout_add(static_cast<guint>(kExitPoll.count()), &ViewRecovery::on_exit_poll, r);
}

gboolean ViewRecovery::on_exit_poll(gpointer self) {
  auto* r = static_cast<ViewRecovery*>(self);
  auto exit = r->take_recorded_exit();
  if (!exit && std::chrono::steady_clock::now() < r->pending_->until) return G_SOURCE_CONTINUE;
  r->pending_->source = 0;  // removed by returning
  r->write_line(exit);
  return G_SOURCE_REMOVE;
}

void ViewRecovery::write_line(std::optional<ChildExit> exit) {
  PendingLine line = *pending_;
  pending_.reset();
  if (line.source) g_source_remove(line.source);
  PageEnd end = describe_page_end(line.engine, exit);
  std::fprintf(stderr, "tarnwell: the view's page process ended (%s); %s\n", end.words.c_str(),
               line.reloading ? "loading the page again" : "not loading the page again");
  if (report_) report_(end, line.reloading);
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
  if (message_shown_)
    g_signal_connect_after(message_, "map", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                             static_cast<ViewRecovery*>(self)->message_shown_(label_texts(w));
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
