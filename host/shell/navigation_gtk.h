#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "config/permissions.h"
#include "shell/opener_service.h"

namespace tarnwell::shell {

// Keeps the top frame on the page: it never leaves the page's own address,
// no frame loads a foreign page, a failed load never replaces the page and
// no second window opens. A web, mail or telephone link the user clicks
// goes to the default application instead; downloads (the page's fallbacks)
// still go ahead. Main thread only.
class Navigation {
 public:
  // `page` is the page's own address ("app://localhost/index.html").
  // `report`, when set, hears the address of every navigation that ended
  // with the page kept in place (refused, or failed); for the test probes.
  using Report = std::function<void(std::string_view uri)>;
  Navigation(std::string page, const config::PermissionTable& table, Launcher& launcher, Report report = {});
  void attach(WebKitWebView* view);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  bool is_page(std::string_view uri) const;
  bool navigable_in_place(std::string_view uri) const;
  void hand_to_default_app(WebKitNavigationAction* action);

  std::string page_;
  const config::PermissionTable& table_;
  Launcher& launcher_;
  Report report_;
};

}  // namespace tarnwell::shell
