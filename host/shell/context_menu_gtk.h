#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwell::shell {

// Trims the web view's own context menu to what cannot take the operator
// off the page. WebKit offers Back, Forward, Stop and Reload on any part of
// the page, and opening links, images or frames elsewhere; each of them
// throws the workspace away without a word, and the page cannot stop a menu
// item the way it refuses F5 or Alt+Left. What stays is editing (cut, copy,
// paste, delete, select all), input methods and emoji, spelling, and
// copying a link or an image. A menu with nothing left is not shown at all.
// Main thread only.
class ContextMenuFilter {
 public:
  // `report`, when set, hears the items each menu kept ("-" for a
  // separator), or none when no menu is shown; for the test probes.
  using Report = std::function<void(const std::vector<std::string>& items)>;
  explicit ContextMenuFilter(Report report = {});
  void attach(WebKitWebView* view);

 private:
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);

  Report report_;
};

}  // namespace tarnwell::shell
