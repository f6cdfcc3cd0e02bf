#pragma once

// Native file choosers and message boxes, shown without blocking the main
// loop: each call returns at once and answers from the dialog's response.
// Main thread only, every function and every answer.
//
// A dialog belongs to the page that asked for it. When that page is gone
// (its process ended, or the window closed) page_gone() takes every dialog
// still open off the screen and refuses its call, so that a Save pressed
// later cannot answer into a page that no longer exists, and no call stays
// unsettled. Until page_started() says the next page is in place, a dialog
// asked for is refused at once: only the old page can have asked, in a call
// still on its way. Dialogs the next page opens answer as usual.
#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <string>

#include "shell/core_services.h"

namespace tarnwell::shell {

class GtkDialogs : public DialogBackend {
 public:
  // The refusal of a dialog closed with its page.
  static constexpr const char* kPageEnded = "the page that opened it has ended";

  explicit GtkDialogs(GtkWindow* parent);
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void save(const FileDialogOptions& options, std::function<void(SaveAnswer)> done) override;
  void open(const FileDialogOptions& options, std::function<void(OpenAnswer)> done) override;
  void message(const std::string& text, const std::optional<std::string>& title,
               std::function<void(std::optional<CallError>)> done) override;

  // Closes every dialog still open, each call refused with kPageEnded, and
  // refuses new ones until page_started().
  void page_gone();
  void page_started() { page_gone_ = false; }

 private:
  struct Shown;  // one dialog on screen and the call it answers
  Shown& add(std::unique_ptr<Shown> shown);
  // Takes `shown` off the list; its continuation is the caller's to run.
  std::unique_ptr<Shown> take(Shown* shown);

  GtkWindow* parent_;
  std::list<std::unique_ptr<Shown>> shown_;
  bool page_gone_ = false;
};

}  // namespace tarnwell::shell
