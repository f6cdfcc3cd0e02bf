/*
 * Starts the default handler for a URI asynchronously and reports through a callback: no value on
 * success, an error text on failure. Paths become file URIs first, so both entry points share one
 * route.
 */
#include "shell/launcher_gio.h"

#include <memory>

#include "shell/gobject_ptr.h"

namespace tarnwell::shell {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void launch(const std::string& uri, Done done) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> ctx;
  if (display) ctx = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  // Outlives this call on the heap; the completion lambda takes it back into a unique_ptr, which
  // frees it on either return.
  auto* pending = new Done(std::move(done));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), ctx ? G_APP_LAUNCH_CONTEXT(ctx.get()) : nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* err = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(res, &err)) {
          GErrorPtr owned(err);
          (*finish)(std::string(err ? err->message : "launch failed"));
          return;
        }
        (*finish)(std::nullopt);
      },
      pending);
}

}  // namespace

void GioLauncher::open_file(const std::string& canonical_path, Done done) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(canonical_path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  launch(uri.get(), std::move(done));
}

void GioLauncher::open_uri(const std::string& uri, Done done) { launch(uri, std::move(done)); }

}  // namespace tarnwell::shell
