#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "config/window_icon.h"
#include "config/window_settings.h"
#include "shell/core_services.h"

namespace tarnwell::shell {

// The undecorated top-level window around the web view. Main thread only.
//
// Without a system frame there is neither a resize border nor, on an X
// server without a window manager, anyone to carry out a maximize request:
// the window supplies both itself.
class MainWindow : public WindowControl {
 public:
  MainWindow(const config::WindowSettings& settings, const config::WindowIcon& icon, GtkWidget* web_view);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk_window() const { return window_; }
  // Shows the window in its start state (maximized when the settings say so).
  void present();
  // Runs once when the window is gone.
  void on_closed(std::function<void()> fn) { on_closed_ = std::move(fn); }

  std::string label() const override { return settings_.label; }
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void close() override;
  void start_dragging() override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  std::string title() const override;
  PixelSize inner_size() const override;
  PixelSize outer_size() const override;
  Point outer_position() const override;
  double scale_factor() const override;

 private:
  bool window_manager_maximizes() const;
  void restore_geometry();
  void self_maximize();
  void update_edges();
  void add_edge(GdkWindowEdge edge, GtkAlign halign, GtkAlign valign, int w, int h, const char* cursor);

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_view_press(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean on_edge_press(GtkWidget* w, GdkEventButton* e, gpointer self);
  static void on_edge_realize(GtkWidget* w, gpointer cursor_name);

  config::WindowSettings settings_;
  GtkWindow* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::vector<GtkWidget*> edges_;
  GdkWindowState state_ = GdkWindowState(0);
  // Our own record of maximized for when no window manager keeps one.
  bool self_maximized_ = false;
  GdkRectangle restored_{0, 0, 0, 0};
  // The last primary press on the page, which a drag starts from.
  struct Press {
    int button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
  std::function<void()> on_closed_;
};

}  // namespace tarnwell::shell
