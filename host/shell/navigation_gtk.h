#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "config/permissions.h"
#include "shell/opener_service.h"

namespace tarnwell::shell {

// Keeps the view on the application's own origin: the top frame never
// leaves it, no frame loads a foreign page and no second window opens. A web,
// mail or telephone link the user clicks goes to the default application
// instead; downloads (the page's fallbacks) still go ahead. Main thread only.
class Navigation {
 public:
  Navigation(std::string origin, const config::PermissionTable& table, Launcher& launcher);
  void attach(WebKitWebView* view);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  bool own_origin(std::string_view uri) const;
  bool navigable_in_place(std::string_view uri) const;
  void hand_to_default_app(WebKitNavigationAction* action);

  std::string origin_;
  const config::PermissionTable& table_;
  Launcher& launcher_;
};

}  // namespace tarnwell::shell
