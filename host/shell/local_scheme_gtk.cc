#include "shell/local_scheme_gtk.h"

#include <memory>

#include "shell/gobject_ptr.h"
#include "shell/path_text.h"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kCallPrefix = "/ipc/";
constexpr gsize kReadChunk = 1 << 20;

GInputStream* stream_of(std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  return s;
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
             std::string body, bool no_store) {
  gint64 length = static_cast<gint64>(body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(stream_of(std::move(body)));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  // WebKit passes no Content-Type to the page unless it is in the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  if (no_store) soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

int status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::denied:
      return 403;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::invalid_argument:
      return 400;
    case ErrorKind::io_failure:
      return 500;
    case ErrorKind::cancelled:
      return 409;
  }
  return 500;
}

void finish_call(WebKitURISchemeRequest* request, const CallResult& result) {
  if (!result) {
    respond(request, status_for(result.error().kind), "Refused", "text/plain; charset=utf-8",
            refusal_text(result.error()), true);
    return;
  }
  const Reply& r = result.value();
  if (r.kind == Reply::Kind::bytes) {
    respond(request, 200, "OK", "application/octet-stream", r.bytes, true);
    return;
  }
  respond(request, 200, "OK", "application/json",
          r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
}

// Reads a request body without blocking the main loop.
struct BodyReader {
  GObjectPtr<GInputStream> stream;
  std::string data;
  std::function<void(bool ok, std::string body)> done;

  static void start(GInputStream* s, std::function<void(bool, std::string)> done) {
    if (!s) return done(true, {});
    auto* r = new BodyReader{GObjectPtr<GInputStream>::adopt(s), {}, std::move(done)};
    r->next();
  }
  void next() {
    g_input_stream_read_bytes_async(stream.get(), kReadChunk, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_read, this);
  }
  static void on_read(GObject* source, GAsyncResult* res, gpointer self) {
    auto* r = static_cast<BodyReader*>(self);
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    if (!chunk) {
      GErrorPtr owned(err);
      r->done(false, {});
      delete r;
      return;
    }
    gsize n = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(chunk, &n));
    if (n > 0) r->data.append(p, n);
    g_bytes_unref(chunk);
    if (n == 0) {
      r->done(true, std::move(r->data));
      delete r;
      return;
    }
    r->next();
  }
};

std::optional<std::string> header(SoupMessageHeaders* h, const char* name) {
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

LocalScheme::LocalScheme(const config::AssetMap& assets, const Router& router, std::string window_label,
                         std::string frame_token)
    : assets_(assets), router_(router), window_label_(std::move(window_label)), frame_token_(std::move(frame_token)) {}

void LocalScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, &LocalScheme::on_request, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  // A secure origin that may fetch its own call endpoint.
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
}

void LocalScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* scheme = static_cast<LocalScheme*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view u = uri ? uri : "";
  // Only the one host: app://localhost.
  std::string prefix = std::string(kOrigin) + "/";
  if (!(u.starts_with(prefix) || u == kOrigin)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host on the local scheme");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view p = path ? path : "/";
  if (method && std::string_view(method) == "POST" && p.starts_with(kCallPrefix))
    scheme->serve_call(request, path);
  else
    scheme->serve_asset(request, path ? path : "/");
}

void LocalScheme::serve_asset(WebKitURISchemeRequest* request, const char* path) {
  const config::EmbeddedAsset* asset = assets_.lookup(path);
  if (!asset) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found", false);
    return;
  }
  auto bytes = config::decode_asset(*asset);
  if (!bytes) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().text.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // No content-security header: the page's inline scripts and styles load.
  respond(request, 200, "OK", config::mime_type_for(asset->key), std::move(bytes).value(), false);
}

bool LocalScheme::from_main_frame(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) const {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || view != main_view_) return false;
  const char* page = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kOrigin) + "/";
  if (!page || !std::string_view(page).starts_with(prefix)) return false;
  // Only the top frame's script knows this run's token.
  if (header(headers, "Tarnwell-Frame") != frame_token_) return false;
  if (auto origin = header(headers, "Origin"); origin && *origin != kOrigin) return false;
  if (auto referer = header(headers, "Referer"); referer && !referer->starts_with(prefix)) return false;
  return true;
}

void LocalScheme::serve_call(WebKitURISchemeRequest* request, const char* path) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto call = std::make_shared<Call>();
  call->command = percent_decode(std::string_view(path).substr(kCallPrefix.size()));
  call->origin.window_label = window_label_;
  call->origin.webview_label = window_label_;
  call->origin.local = from_main_frame(request, headers) && is_valid_utf8(call->command);
  auto type = header(headers, "Content-Type");
  call->form = type && type->starts_with("application/octet-stream") ? BodyForm::raw : BodyForm::json;
  call->path_header = header(headers, "Tarnwell-Arg-path");
  call->options_header = header(headers, "Tarnwell-Arg-options");

  auto req = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  const Router& router = router_;
  BodyReader::start(webkit_uri_scheme_request_get_http_body(request), [call, req, &router](bool ok, std::string body) {
    Responder done = [req](CallResult r) { finish_call(req.get(), r); };
    if (!ok) return done(errors::unexpected_body());
    if (call->form == BodyForm::raw) {
      call->body = std::move(body);
    } else if (!body.empty()) {
      auto args = nlohmann::json::parse(body, nullptr, false);
      if (!args.is_object()) return done(errors::unexpected_body());
      call->args = std::move(args);
    }
    router.handle(std::move(*call), std::move(done));
  });
}

}  // namespace tarnwell::shell
