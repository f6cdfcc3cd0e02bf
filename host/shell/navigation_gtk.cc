#include "shell/navigation_gtk.h"

namespace tarnwell::shell {

Navigation::Navigation(std::string page, const config::PermissionTable& table, Launcher& launcher, Report report)
    : page_(std::move(page)), table_(table), launcher_(launcher), report_(std::move(report)) {}

void Navigation::attach(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Navigation::on_decide_policy), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&Navigation::on_load_failed), this);
  g_signal_connect(view, "create", G_CALLBACK(&Navigation::on_create), this);
}

// The page itself, with any query or fragment. The rest of our origin is
// not: the call endpoint under /ipc/ answers a form sent to it with a
// refusal text that would replace the page.
bool Navigation::is_page(std::string_view uri) const {
  if (!uri.starts_with(page_)) return false;
  return uri.size() == page_.size() || uri[page_.size()] == '?' || uri[page_.size()] == '#';
}

// The page, and the data and blob addresses of the page's downloads. Those
// are loaded like any address, so the response check below still keeps them
// out of the top frame, and a load of one that fails (a revoked object URL,
// undecodable data) is not allowed to replace the page either. Empty and
// inline documents ("about:blank", "about:srcdoc") are not among them: they
// load without a response that could be checked, and WebKit does not say
// which frame a navigation is for, so letting them into a frame would let
// them replace the page in the top frame too. The page has no frames of its
// own; a frame created without an address still gets its empty document,
// which needs no navigation.
bool Navigation::navigable_in_place(std::string_view uri) const {
  return is_page(uri) || uri.starts_with("data:") || uri.starts_with("blob:");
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
      // The request, and with it `uri`, goes with the decision.
      std::string refused = uri ? uri : "";
      nav->hand_to_default_app(action);
      webkit_policy_decision_ignore(d);
      // Nothing was loaded, so no failed load reports this one.
      if (nav->report_) nav->report_(refused);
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
      if (uri && nav->is_page(uri)) return FALSE;
      // The top frame stays on our page: anything else it would show is
      // either a download or refused. Either way its load ends as failed,
      // which reports it.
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

// The top frame's load failed, or was stopped above. WebKit's own handling
// would show an error page in its place, and with it the page and all the
// operator's work would be gone: the page stays as it was instead.
gboolean Navigation::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
  auto* nav = static_cast<Navigation*>(self);
  if (nav->report_) nav->report_(uri ? uri : "");
  return TRUE;
}

GtkWidget* Navigation::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<Navigation*>(self)->hand_to_default_app(action);
  return nullptr;  // never a second window
}

}  // namespace tarnwell::shell
