#include "shell/local_scheme_gtk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "shell/fs_service.h"
#include "shell/gobject_ptr.h"
#include "shell/path_text.h"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kCallPrefix = "/ipc/";
// Most calls carry a few bytes of JSON; a large body is read in larger steps.
constexpr gsize kFirstReadChunk = 1 << 16;
constexpr gsize kReadChunk = 1 << 20;

GInputStream* stream_of(std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  g_bytes_unref(b);
  return s;
}

// A file reply as a stream for WebKit, which reads a response 8 KiB at a
// time on the main thread and hands each piece on to the web process. The
// file is read in large slices on a thread of GLib's pool; the small reads
// are then served from the slice in memory, with no thread hop and no wait
// on the disk in the main loop, and no more than one slice held at a time.
constexpr std::size_t kFileSlice = std::size_t{1} << 20;

struct FileSource {
  std::shared_ptr<FileContent> file;
  std::uint64_t fetched = 0;  // of the file, into slices so far
  std::string slice;
  std::size_t taken = 0;  // of the slice, handed on

  bool drained() const { return taken == slice.size(); }
  bool at_end() const { return fetched == file->size; }

  // Blocking: on a pool thread, or for a synchronous read.
  bool fill(GError** error) {
    slice.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFileSlice, file->size - fetched)));
    taken = 0;
    std::size_t got = 0;
    while (got < slice.size()) {
      ssize_t n = ::pread(file->fd.get(), slice.data() + got, slice.size() - got, static_cast<off_t>(fetched + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = n < 0 ? errno : 0;
        slice.clear();
        // A short reply would pass for the whole file: fail the load instead.
        g_set_error_literal(error, G_IO_ERROR, n < 0 ? g_io_error_from_errno(err) : G_IO_ERROR_FAILED,
                            n < 0 ? std::strerror(err) : kFileShrank);
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    fetched += got;
    return true;
  }
  gssize serve(void* buffer, gsize count) {
    gsize n = std::min<gsize>(count, slice.size() - taken);
    std::memcpy(buffer, slice.data() + taken, n);
    taken += n;
    return static_cast<gssize>(n);
  }
};

struct FileStream {
  GInputStream parent;
  FileSource* source;
};
struct FileStreamClass {
  GInputStreamClass parent_class;
};

GType file_stream_get_type();
G_DEFINE_TYPE(FileStream, file_stream, G_TYPE_INPUT_STREAM)

FileSource* source_of(GInputStream* stream) { return reinterpret_cast<FileStream*>(stream)->source; }

gssize file_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  FileSource* s = source_of(stream);
  if (s->drained() && !s->at_end() && !s->fill(error)) return -1;
  return s->serve(buffer, count);
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void file_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  FileSource* s = source_of(stream);
  if (!s->drained() || s->at_end()) {
    g_task_return_int(task, s->serve(buffer, count));
    g_object_unref(task);
    return;
  }
  // GInputStream lets one read be pending at a time, so the pool thread has
  // the source to itself until it returns.
  g_task_set_task_data(task, new PendingRead{buffer, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer source_object, gpointer data, GCancellable*) {
    FileSource* src = source_of(G_INPUT_STREAM(source_object));
    auto* read = static_cast<PendingRead*>(data);
    GError* err = nullptr;
    if (!src->fill(&err)) return g_task_return_error(t, err);
    g_task_return_int(t, src->serve(read->buffer, read->count));
  });
  g_object_unref(task);
}

gssize file_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean file_stream_close(GInputStream* stream, GCancellable*, GError**) {
  FileSource* s = source_of(stream);
  s->file.reset();
  std::string().swap(s->slice);
  return TRUE;
}

void file_stream_finalize(GObject* object) {
  delete reinterpret_cast<FileStream*>(object)->source;
  G_OBJECT_CLASS(file_stream_parent_class)->finalize(object);
}

void file_stream_class_init(FileStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = file_stream_finalize;
  GInputStreamClass* in = G_INPUT_STREAM_CLASS(klass);
  in->read_fn = file_stream_read;
  in->read_async = file_stream_read_async;
  in->read_finish = file_stream_read_finish;
  in->close_fn = file_stream_close;
}

void file_stream_init(FileStream* self) { self->source = new FileSource{}; }

GInputStream* stream_of(std::shared_ptr<FileContent> file) {
  auto* stream = static_cast<FileStream*>(g_object_new(file_stream_get_type(), nullptr));
  stream->source->file = std::move(file);
  return G_INPUT_STREAM(stream);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void respond_with_stream(WebKitURISchemeRequest* request, int status, const char* reason,
                         const std::string& content_type, GInputStream* stream, gint64 length, bool no_store,
                         const Headers& extra = {}) {
  auto owned = GObjectPtr<GInputStream>::adopt(stream);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(owned.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  // WebKit passes no Content-Type to the page unless it is in the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  if (no_store) soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : extra) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
             std::string body, bool no_store, const Headers& extra = {}) {
  gint64 length = static_cast<gint64>(body.size());
  respond_with_stream(request, status, reason, content_type, stream_of(std::move(body)), length, no_store, extra);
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

void finish_call(WebKitURISchemeRequest* request, CallResult result) {
  if (!result) {
    respond(request, status_for(result.error().kind), "Refused", "text/plain; charset=utf-8",
            refusal_text(result.error()), true);
    return;
  }
  Reply& r = result.value();
  if (r.kind == Reply::Kind::bytes) {
    // Handed on as they are: a large read is not copied again here.
    respond(request, 200, "OK", "application/octet-stream", std::move(r.bytes), true, r.headers);
    return;
  }
  if (r.kind == Reply::Kind::file) {
    auto length = static_cast<gint64>(r.file->size);
    respond_with_stream(request, 200, "OK", "application/octet-stream", stream_of(std::move(r.file)), length, true);
    return;
  }
  respond(request, 200, "OK", "application/json",
          r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
}

enum class BodyRead { ok, failed, too_large };

// Reads a JSON request body without blocking the main loop, in chunks that
// are kept as they are, and stops early once the body is longer than
// `limit`.
struct BodyReader {
  GObjectPtr<GInputStream> stream;
  std::size_t limit;
  std::function<void(BodyRead, RawBody)> done;
  RawBody body;
  std::size_t total = 0;
  std::string pending;  // the chunk being read

  static void start(GInputStream* s, std::size_t limit, std::function<void(BodyRead, RawBody)> done) {
    if (!s) return done(BodyRead::ok, {});
    auto* r = new BodyReader{GObjectPtr<GInputStream>::adopt(s), limit, std::move(done), {}, 0, {}};
    r->next();
  }
  void next() {
    pending.assign(body.chunks.empty() ? kFirstReadChunk : kReadChunk, '\0');
    g_input_stream_read_all_async(stream.get(), pending.data(), pending.size(), G_PRIORITY_DEFAULT, nullptr,
                                  &BodyReader::on_read, this);
  }
  void finish(BodyRead how) {
    auto d = std::move(done);
    RawBody b = how == BodyRead::ok ? std::move(body) : RawBody{};
    delete this;
    d(how, std::move(b));
  }
  static void on_read(GObject* source, GAsyncResult* res, gpointer self) {
    auto* r = static_cast<BodyReader*>(self);
    GError* err = nullptr;
    gsize n = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), res, &n, &err)) {
      GErrorPtr owned(err);
      return r->finish(BodyRead::failed);
    }
    r->total += n;
    if (r->total > r->limit) return r->finish(BodyRead::too_large);
    bool last = n < r->pending.size();
    if (n > 0) {
      r->pending.resize(n);
      r->body.chunks.push_back(std::move(r->pending));
    }
    if (last) return r->finish(BodyRead::ok);
    r->next();
  }
};

// A raw body as WebKit hands it over, read by the worker that writes it.
// WebKit's body stream reads from the request's own copy of the bytes, so
// nothing is gathered here, and one thread reads it at a time. The stream
// holds a reference on WebKit's record of those bytes, which counts its
// references without a lock: the last one is dropped on the main thread,
// where WebKit drops its own.
class RequestBody : public BodySource {
 public:
  explicit RequestBody(GInputStream* stream) : stream_(stream), main_(std::this_thread::get_id()) {}
  ~RequestBody() override {
    if (std::this_thread::get_id() == main_) {
      g_object_unref(stream_);
      return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer stream) -> gboolean {
          g_object_unref(stream);
          return G_SOURCE_REMOVE;
        },
        stream_, nullptr);
  }
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

 protected:
  std::optional<std::size_t> read_some(char* into, std::size_t size) override {
    GError* err = nullptr;
    gssize n = g_input_stream_read(stream_, into, size, nullptr, &err);
    if (n < 0) {
      GErrorPtr owned(err);
      return std::nullopt;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  GInputStream* stream_;  // owned
  std::thread::id main_;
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
  auto cached = decoded_.find(asset->key);
  if (cached == decoded_.end()) {
    auto bytes = config::decode_asset(*asset);
    if (!bytes) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().text.c_str());
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    auto* owned = new std::string(std::move(bytes).value());
    GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    cached = decoded_.emplace(asset->key, GBytesPtr(b)).first;
  }
  GBytes* b = cached->second.get();
  // No content-security header: the page's inline scripts and styles load.
  respond_with_stream(request, 200, "OK", config::mime_type_for(asset->key), g_memory_input_stream_new_from_bytes(b),
                      static_cast<gint64>(g_bytes_get_size(b)), false);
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
  Responder done = [req](CallResult r) { finish_call(req.get(), std::move(r)); };
  // The command and its grant are known from the address: a refused call is
  // answered before a byte of its body is read.
  if (auto refusal = router_.refusal_for(*call)) return done(std::move(*refusal));

  // Raw bytes go to the write unread; it takes them from WebKit's stream as
  // it writes them.
  if (call->form == BodyForm::raw) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request))
      call->body.rest = std::make_shared<RequestBody>(body);
    return router_.handle(std::move(*call), std::move(done));
  }
  const Router& router = router_;
  BodyReader::start(webkit_uri_scheme_request_get_http_body(request), kMaxJsonBody,
                    [call, done = std::move(done), &router](BodyRead how, RawBody body) mutable {
                      if (how != BodyRead::ok) return done(errors::unexpected_body());
                      if (body.size() > 0) {
                        std::string text;
                        text.reserve(body.size());
                        for (const auto& c : body.chunks) text += c;
                        auto args = nlohmann::json::parse(text, nullptr, false);
                        if (!args.is_object()) return done(errors::unexpected_body());
                        call->args = std::move(args);
                      }
                      router.handle(std::move(*call), std::move(done));
                    });
}

}  // namespace tarnwell::shell
