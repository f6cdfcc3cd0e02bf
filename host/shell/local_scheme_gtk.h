#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "config/asset_map.h"
#include "shell/gobject_ptr.h"
#include "shell/router.h"

namespace tarnwell::shell {

// The application's local origin, app://localhost: the embedded page for
// every path, and the call endpoint for page calls. Main thread only.
class LocalScheme {
 public:
  static constexpr const char* kScheme = "app";
  static constexpr const char* kOrigin = "app://localhost";
  // JSON arguments larger than this are refused unread: no argument record
  // of any command comes near it.
  static constexpr std::size_t kMaxJsonBody = std::size_t{1} << 20;

  LocalScheme(const config::AssetMap& assets, const Router& router, std::string window_label, std::string frame_token);

  // The view whose top frame may call; set once it exists.
  void set_main_view(WebKitWebView* view) { main_view_ = view; }

  // Registers the scheme on the context (before any view loads from it).
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve_asset(WebKitURISchemeRequest* request, const char* path);
  void serve_call(WebKitURISchemeRequest* request, const char* path);
  bool from_main_frame(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) const;

  const config::AssetMap& assets_;
  // Each asset decoded once, on its first request, and then served from
  // here without a copy.
  std::map<std::string_view, GBytesPtr> decoded_;
  const Router& router_;
  std::string window_label_;
  std::string frame_token_;
  WebKitWebView* main_view_ = nullptr;
};

}  // namespace tarnwell::shell
