#include "shell/navigation_gtk.h"

namespace tarnwell::shell {

Navigation::Navigation(std::string origin, const config::PermissionTable& table, Launcher& launcher)
    : origin_(std::move(origin)), table_(table), launcher_(launcher) {}

void Navigation::attach(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Navigation::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&Navigation::on_create), this);
}

bool Navigation::own_origin(std::string_view uri) const {
  return uri == origin_ || (uri.starts_with(origin_) && uri.size() > origin_.size() && uri[origin_.size()] == '/');
}

// Our origin, and the data and blob addresses of the page's downloads. Those
// are loaded like any address, so the response check below still keeps them
// out of the top frame. Empty and inline documents ("about:blank",
// "about:srcdoc") are not among them: they load without a response that
// could be checked, and WebKit does not say which frame a navigation is for,
// so letting them into a frame would let them replace the page in the top
// frame too. The page has no frames of its own; a frame created without an
// address still gets its empty document, which needs no navigation.
bool Navigation::navigable_in_place(std::string_view uri) const {
  return own_origin(uri) || uri.starts_with("data:") || uri.starts_with("blob:");
}

void Navigation::hand_to_default_app(WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action)) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const config::AccessScope* scope = table_.global_scope("opener");
  if (!uri || !scope) return;
  // The same address rule as the page's own open_url calls.
  if (auto target = allowed_url(uri, *scope)) launcher_.open_uri(*target, [](std::optional<std::string>) {});
}

gboolean Navigation::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                      gpointer self) {
  auto* nav = static_cast<Navigation*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (uri && nav->navigable_in_place(uri)) return FALSE;  // WebKit's default: use
      nav->hand_to_default_app(action);
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
      nav->hand_to_default_app(action);
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(rd);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (uri && nav->own_origin(uri)) return FALSE;
      // The top frame stays on our page: anything else it would show is
      // either a download or refused.
      if (!webkit_response_policy_decision_is_mime_type_supported(rd)) {
        webkit_policy_decision_download(d);
      } else {
        webkit_policy_decision_ignore(d);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* Navigation::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<Navigation*>(self)->hand_to_default_app(action);
  return nullptr;  // never a second window
}

}  // namespace tarnwell::shell
