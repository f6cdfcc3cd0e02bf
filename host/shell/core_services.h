#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/product_info.h"
#include "shell/path_scope.h"
#include "shell/service.h"

namespace tarnwell::shell {

// ---- path -------------------------------------------------------------
// The values by which the page names a folder in resolve_directory; the
// page-side script carries the same numbers.
enum class BaseDirectory { app_data = 1, app_local_data = 2 };

struct AppFolders {
  std::string app_data;
  std::string app_local_data;
};

Service make_path_service(AppFolders folders);

// ---- app --------------------------------------------------------------
Service make_app_service(const config::ProductInfo& product, std::string identifier);

// ---- window -----------------------------------------------------------
struct Point {
  int x = 0;
  int y = 0;
};
struct PixelSize {
  int width = 0;
  int height = 0;
};

// The window operations the page may ask for. Main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::string label() const = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual std::string title() const = 0;
  virtual PixelSize inner_size() const = 0;  // physical pixels
  virtual PixelSize outer_size() const = 0;
  virtual Point outer_position() const = 0;
  virtual double scale_factor() const = 0;
};

// Finds a window by label; nullptr when there is none.
using WindowLookup = std::function<WindowControl*(std::string_view label)>;

Service make_window_service(WindowLookup windows);

// ---- dialog -----------------------------------------------------------
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
};

// The native dialogs. Main thread only: each call returns at once; `done`
// runs on the main thread, once, when the user has answered, or with a
// refusal when the dialog was closed without an answer because the page
// that asked for it is gone. An empty answer is a cancel.
using SaveAnswer = Result<std::optional<std::string>, CallError>;
using OpenAnswer = Result<std::vector<std::string>, CallError>;
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual void save(const FileDialogOptions& options, std::function<void(SaveAnswer)> done) = 0;
  virtual void open(const FileDialogOptions& options, std::function<void(OpenAnswer)> done) = 0;
  // `done` hears nothing, or the refusal.
  virtual void message(const std::string& text, const std::optional<std::string>& title,
                       std::function<void(std::optional<CallError>)> done) = 0;
};

Result<FileDialogOptions, CallError> parse_dialog_options(const Call& call, std::string_view command);

// save, open and message. A confirmed pick joins the run-time scope before
// the reply leaves, so the page's next call already sees it. A dialog for
// which the page proposes only a file name, or nothing, opens in the folder
// last picked in a dialog of its kind during the run, else in the user's
// Documents or Downloads folder (`folders` outlives the service).
Service make_dialog_service(DialogBackend* backend, RuntimeScope* runtime, const UserFolders* folders);

}  // namespace tarnwell::shell
