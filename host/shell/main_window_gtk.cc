/*
 * Builds a GTK window around a given web view, carries out window commands on it and answers
 * queries about its state. The constructor sets everything up, and present() then shows the
 * window. Maximizing takes one of two paths, chosen anew per call: the window manager does it and
 * reports back through on_window_state, or self_maximize() and restore_geometry() move and resize
 * the window themselves. Both paths end in update_edges(), which hides the resize strips while
 * they make no sense. Once GTK destroys the window, window_ is null, and the public methods check
 * for that, except present(), which needs a live window.
 */
#include "shell/main_window_gtk.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tarnwell::shell {
namespace {

constexpr int kEdge = 6;     // the invisible resize border, in logical pixels
constexpr int kCorner = 14;  // corners grab a little more

// Falls back step by step: the monitor the window is on, the primary one while the window is not
// yet realized, then the first one, since a display need not name a primary. With no monitor at
// all the rectangle stays zero.
GdkRectangle monitor_workarea(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!m) m = gdk_display_get_monitor(display, 0);
  GdkRectangle r{0, 0, 0, 0};
  if (m) gdk_monitor_get_workarea(m, &r);
  return r;
}

}  // namespace

MainWindow::MainWindow(const config::WindowSettings& settings, const config::WindowIcon& icon, GtkWidget* web_view)
    : settings_(settings), view_(web_view) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_decorated(window_, settings_.decorations);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_window_set_default_size(window_, settings_.size.width, settings_.size.height);
  // Only the minimum is flagged as set, so the zeroed remaining fields of the struct put no other
  // limit on the size.
  GdkGeometry hints{};
  hints.min_width = settings_.min_size.width;
  hints.min_height = settings_.min_size.height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(window_, settings_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings_.skip_taskbar);
  gtk_window_set_accept_focus(window_, settings_.focusable);

  // g_bytes_new copies the pixels, so the icon need not outlive this call. They are 8-bit RGBA,
  // four bytes a pixel, hence a row stride of four times the width. The window takes its own
  // reference to the pixbuf, and both local ones are dropped below.
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, config::WindowIcon::kWidth,
                                                config::WindowIcon::kHeight, config::WindowIcon::kWidth * 4);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(pixels);

  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), view_);
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  // With a system frame or a fixed size no strips are made; edges_ stays empty and update_edges()
  // has nothing to do. A size of -1 sets no minimum, and the FILL alignment stretches the strip
  // along its side.
  if (!settings_.decorations && settings_.resizable) {
    add_edge(GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge, "n-resize");
    add_edge(GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge, "s-resize");
    add_edge(GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1, "w-resize");
    add_edge(GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1, "e-resize");
    // Added after the sides, so that the corners lie above the ends of the strips and win the
    // press where they overlap.
    add_edge(GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner, "nw-resize");
    add_edge(GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner, "ne-resize");
    add_edge(GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner, "sw-resize");
    add_edge(GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner, "se-resize");
  }

  g_signal_connect(window_, "window-state-event", G_CALLBACK(&MainWindow::on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&MainWindow::on_view_press), this);
}

// The handlers go first, so a window destroyed from here does not call on_closed_. If GTK
// destroyed it earlier, on_destroy has already cleared window_ and nothing is left to do.
MainWindow::~MainWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::add_edge(GdkWindowEdge edge, GtkAlign halign, GtkAlign valign, int w, int h, const char* cursor) {
  // Input only: the strip takes presses over the page's edge but draws nothing.
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
  gtk_widget_set_halign(box, halign);
  gtk_widget_set_valign(box, valign);
  gtk_widget_set_size_request(box, w, h);
  gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
  // Stored plus one because the north-west edge is 0, which as a pointer would read like no data
  // at all. North, 1, is stored as 2, and on_edge_press takes the one off again.
  g_object_set_data(G_OBJECT(box), "tarnwell-edge", GINT_TO_POINTER(static_cast<int>(edge) + 1));
  g_signal_connect(box, "button-press-event", G_CALLBACK(&MainWindow::on_edge_press), this);
  // The cursor can be set only once there is a GdkWindow, hence at realize. Only the pointer to
  // the name is kept until then, so the name must outlive the box; the callers pass string
  // literals.
  g_signal_connect_after(box, "realize", G_CALLBACK(&MainWindow::on_edge_realize), const_cast<char*>(cursor));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), box);
  edges_.push_back(box);
}

void MainWindow::on_edge_realize(GtkWidget* w, gpointer cursor_name) {
  GdkWindow* gw = gtk_widget_get_window(w);
  GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(w), static_cast<const char*>(cursor_name));
  if (gw && c) gdk_window_set_cursor(gw, c);
  if (c) g_object_unref(c);
}

gboolean MainWindow::on_edge_press(GtkWidget* w, GdkEventButton* e, gpointer self) {
  auto* mw = static_cast<MainWindow*>(self);
  // A double click also delivers a GDK_2BUTTON_PRESS through this signal; the type check keeps it
  // from starting a second resize.
  if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS || mw->is_maximized()) return FALSE;
  auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tarnwell-edge")) - 1);
  gtk_window_begin_resize_drag(mw->window_, edge, static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

gboolean MainWindow::on_view_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* mw = static_cast<MainWindow*>(self);
  // Other buttons leave the record alone: start_dragging() gets no event of its own and hands this
  // press to the window manager.
  if (e->button == GDK_BUTTON_PRIMARY)
    mw->last_press_ = {static_cast<int>(e->button), static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
  return FALSE;  // the page gets the press as usual
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* mw = static_cast<MainWindow*>(self);
  mw->state_ = e->new_window_state;
  mw->update_edges();
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* mw = static_cast<MainWindow*>(self);
  // Cleared before the callback runs, so that anything it calls on this object already finds the
  // window gone.
  mw->window_ = nullptr;
  if (mw->on_closed_) mw->on_closed_();
}

void MainWindow::update_edges() {
  bool show = !is_maximized() && !(state_ & GDK_WINDOW_STATE_FULLSCREEN);
  for (GtkWidget* e : edges_) gtk_widget_set_visible(e, show);
}

bool MainWindow::window_manager_maximizes() const {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // Asks whether the running window manager lists the hint as supported; with none running the
    // answer is no.
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
  }
#endif
  return true;  // Wayland compositors always manage the window's state
}

void MainWindow::present() {
  if (settings_.maximized && settings_.maximizable) {
    if (window_manager_maximizes()) {
      gtk_window_maximize(window_);  // before mapping: the window maps maximized
    } else {
      restored_ = {0, 0, 0, 0};  // a restore then centres the default size
      self_maximize();
    }
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  // Must follow show_all, which also shows the strips that a maximized start had hidden.
  update_edges();
  if (settings_.focused) gtk_window_present(window_);
}

// The caller sets restored_ first, because the old geometry is lost here. The strips are updated
// directly, as no window manager reports this change as a maximized state.
void MainWindow::self_maximize() {
  GdkRectangle area = monitor_workarea(window_);
  self_maximized_ = true;
  gtk_window_move(window_, area.x, area.y);
  gtk_window_resize(window_, area.width, area.height);
  update_edges();
}

void MainWindow::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void MainWindow::maximize() {
  // The check for already maximized also protects restored_: a second call would otherwise record
  // the maximized geometry as the one to return to.
  if (!window_ || !settings_.maximizable || is_maximized()) return;
  if (window_manager_maximizes()) {
    gtk_window_maximize(window_);
    return;
  }
  // Remember where the window stood so that a restore puts it back there.
  gtk_window_get_position(window_, &restored_.x, &restored_.y);
  gtk_window_get_size(window_, &restored_.width, &restored_.height);
  self_maximize();
}

void MainWindow::unmaximize() {
  if (!window_) return;
  if (window_manager_maximizes()) {
    gtk_window_unmaximize(window_);
    return;
  }
  if (!self_maximized_) return;
  self_maximized_ = false;
  restore_geometry();
  update_edges();
}

// A zero size in restored_ means no earlier geometry is known, so the configured size is centred
// in the work area. For 800x600 in a 1920x1080 area at 0,0 that gives x = (1920 - 800) / 2 = 560
// and y = 240.
void MainWindow::restore_geometry() {
  GdkRectangle area = monitor_workarea(window_);
  int w = restored_.width > 0 ? restored_.width : settings_.size.width;
  int h = restored_.height > 0 ? restored_.height : settings_.size.height;
  int x = restored_.width > 0 ? restored_.x : area.x + (area.width - w) / 2;
  int y = restored_.height > 0 ? restored_.y : area.y + (area.height - h) / 2;
  gtk_window_resize(window_, w, h);
  gtk_window_move(window_, x, y);
}

// Does nothing when the settings make the window not closable. Otherwise on_destroy runs within
// the call.
void MainWindow::close() {
  // Destroyed rather than asked to close: while a modal dialog holds the
  // grab, GTK drops a close request for the window behind it, and the page's
  // close button must still end the program.
  if (window_ && settings_.closable) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::start_dragging() {
  // Button 0 means the page has had no primary press yet, so there is nothing to start a move
  // from.
  if (!window_ || last_press_.button == 0) return;
  gtk_window_begin_move_drag(window_, last_press_.button, last_press_.x_root, last_press_.y_root, last_press_.time);
}

bool MainWindow::is_maximized() const {
  if (!window_) return false;
  // GTK knows only of a state the window manager set, so the window's own record counts as well.
  return self_maximized_ || gtk_window_is_maximized(window_);
}

// Read from the last state event, not from the window, so it needs no null check.
bool MainWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool MainWindow::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool MainWindow::is_resizable() const { return window_ && gtk_window_get_resizable(window_); }
bool MainWindow::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool MainWindow::is_focused() const { return window_ && gtk_window_is_active(window_); }
std::string MainWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
  return t ? t : "";
}

// Measures the overlay, which the page fills, and converts GTK's logical pixels to device pixels:
// 800x600 at scale factor 2 gives 1600x1200.
PixelSize MainWindow::inner_size() const {
  if (!window_) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(overlay_, &a);
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {a.width * s, a.height * s};
}

PixelSize MainWindow::outer_size() const {
  if (!window_) return {};
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {w * s, h * s};
}

// Scaled to device pixels like the sizes, so that positions and sizes can be used together.
Point MainWindow::outer_position() const {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {x * s, y * s};
}

double MainWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

}  // namespace tarnwell::shell
