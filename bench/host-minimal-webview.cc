// The yardstick for the host benchmark: the least a WebKitGTK program needs
// to show the same embedded page (a window, a web view, a custom scheme that
// serves the decoded page) plus the same first-script probe. No services,
// no host global, no checks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "config/asset_map.h"
#include "config/generated_assets.h"

namespace {

// Filled once in main before the scheme is registered and not changed afterwards. The responses
// borrow its buffer, so it must outlive them all.
std::string page;

void serve(WebKitURISchemeRequest* request, gpointer) {
  // Wraps the buffer of page without copying it, so changing or freeing the string while WebKit
  // still reads would corrupt the response.
  GBytes* bytes = g_bytes_new_static(page.data(), page.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  // The request holds its own reference to the stream, and the stream one to the bytes, so
  // dropping both here leaks nothing and cuts nothing short.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  // Stdout is fully buffered when it is a pipe; without the flush a waiting reader would see the
  // line only at exit.
  std::fflush(stdout);
  // The string from JavaScriptCore is newly allocated and belongs to the caller.
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  tarnwell::config::AssetMap assets(tarnwell::generated::page_assets());
  page = tarnwell::config::decode_asset(*assets.find("/index.html")).value();
  tarnwell::config::AssetMap scripts(tarnwell::generated::shell_scripts());
  std::string probe = tarnwell::config::decode_asset(*scripts.find("/first-script-probe.js")).value();

  WebKitWebContext* context = webkit_web_context_get_default();
  // Must come before the load below, or the first "app" request would find no handler.
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no early message is lost. The detail after "::"
  // has to equal the registered name.
  g_signal_connect(ucm, "script-message-received::tarnwellProbe", G_CALLBACK(on_probe), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "tarnwellProbe");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
