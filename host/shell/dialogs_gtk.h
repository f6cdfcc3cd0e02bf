#pragma once

#include <gtk/gtk.h>

#include "shell/core_services.h"

namespace tarnwell::shell {

// Native file choosers and message boxes, shown without blocking the main
// loop: each call returns at once and answers from the dialog's response.
class GtkDialogs : public DialogBackend {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void save(const FileDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
  void open(const FileDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void message(const std::string& text, const std::optional<std::string>& title, std::function<void()> done) override;

 private:
  GtkWindow* parent_;
};

}  // namespace tarnwell::shell
