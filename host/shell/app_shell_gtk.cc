// The window shell's GTK 3 + WebKitGTK backend: builds the window "main"
// with its web view on the embedded page and runs the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "config/generated_assets.h"
#include "shell/context_menu_gtk.h"
#include "shell/dialogs_gtk.h"
#include "shell/downloads_gtk.h"
#include "shell/gobject_ptr.h"
#include "shell/launcher_gio.h"
#include "shell/local_scheme_gtk.h"
#include "shell/main_window_gtk.h"
#include "shell/navigation_gtk.h"
#include "shell/shell.h"
#include "shell/software_gl.h"
#include "shell/user_folders_glib.h"
#include "shell/view_recovery_gtk.h"
#include "shell/worker_pool.h"

namespace tarnwell::shell {

struct ShellBuilder::State {
  std::vector<ServiceDescriptor> services;
  AppCommandHandler handler = nullptr;
  ShellTestHooks hooks;
};

ShellBuilder::ShellBuilder() : state_(std::make_unique<State>()) {}
ShellBuilder::~ShellBuilder() = default;
ShellBuilder::ShellBuilder(ShellBuilder&&) noexcept = default;
ShellBuilder& ShellBuilder::operator=(ShellBuilder&&) noexcept = default;

ShellBuilder& ShellBuilder::add_service(ServiceDescriptor service) {
  state_->services.push_back(std::move(service));
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(AppCommandHandler handler) {
  state_->handler = handler;
  return *this;
}
ShellBuilder& ShellBuilder::test_hooks(ShellTestHooks hooks) {
  state_->hooks = hooks;
  return *this;
}

namespace {

constexpr unsigned kWorkerThreads = 4;
constexpr const char* kProbeHandler = "tarnwellProbe";
// After the window closed: how long running file operations may take to
// finish, and by when cancelled ones must have stopped. The process ends
// within a few seconds whatever the page had queued.
constexpr auto kFinishGrace = std::chrono::milliseconds(2500);
constexpr auto kCancelGrace = std::chrono::milliseconds(4000);

// Jobs for the main thread go through the default main context; the
// workers' are the pool's.
class MainLoopExecutor : public PoolExecutor {
 public:
  using PoolExecutor::PoolExecutor;
  void on_main(std::function<void()> fn) override {
    auto* job = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

std::string random_token() {
  std::random_device rd;  // the system's entropy source
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 32; ++i) t += hex[rd() & 15];
  return t;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::optional<std::string> shell_script(std::string_view name) {
  config::AssetMap scripts(generated::shell_scripts());
  std::string key = "/";
  key += name;
  const auto* a = scripts.find(key);
  if (!a) return std::nullopt;
  auto text = config::decode_asset(*a);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  // Top frame only, and only on our own origin: a sub-frame or a foreign page
  // never gets the host global.
  static const char* const allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  GCharPtr text(jsc_value_to_string(v));
  std::printf("%s\n", text.get());
  std::fflush(stdout);
}

void print_probe(const nlohmann::json& line) {
  std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

// The one view an automation session drives: the window "main"'s own.
WebKitWebView* automation_view = nullptr;

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return automation_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tarnwell");
  webkit_application_info_set_version(info, 1, 40, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_view), nullptr);
}

// Keeps the view at its normal zoom whatever asks to change it.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

}  // namespace

Result<int, std::string> ShellBuilder::run(config::AppContext context) {
  apply_software_gl_setting();
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
  if (context.config.windows.empty()) return std::string("no window in the configuration");
  const config::WindowSettings& settings = context.config.windows.front();

  UserFolders folders = user_folders(context.config.identifier);
  AppFolders own = app_folders(context.config.identifier);
  std::string cache = app_cache_folder(context.config.identifier);
  RuntimeScope runtime_scope;
  FileJobs file_jobs;
  WorkerPool pool(kWorkerThreads);
  MainLoopExecutor executor(pool);
  GioLauncher launcher;
  GtkDialogs dialogs(nullptr);

  // Every download goes where the file-access scope lets the page put files
  // itself: the Downloads folder.
  const config::AccessScope* fs_scope = context.permissions.global_scope("fs");
  Downloads::Report download_report;
  if (state_->hooks.report_navigation)
    download_report = [](std::string_view outcome, std::string_view to) {
      print_probe({{"probe", "download"}, {"outcome", outcome}, {"to", to}});
    };
  auto verdict_script = shell_script("download-verdict.js");
  if (!verdict_script) return std::string("page script missing: download-verdict.js");
  Downloads downloads(fs_scope ? compile_path_entries(*fs_scope, folders) : CompiledScope{}, folders, executor,
                      std::move(verdict_script).value(), std::move(download_report));

  // Local storage and cookies persist in the per-user folder named after the
  // application identifier.
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", own.app_local_data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  std::string cookies = own.app_local_data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  auto web_context =
      GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  if (!web_context) return std::string("cannot create the web context");
  downloads.attach(web_context.get());

  ServiceEnv env{&context, &folders, &runtime_scope, &dialogs, &launcher, &file_jobs, &executor};
  std::vector<Service> services;
  for (const auto& d : state_->services) services.push_back(d.build(env));
  services.push_back(make_path_service(own));
  services.push_back(make_app_service(context.product, context.config.identifier));

  MainWindow* main_window = nullptr;
  services.push_back(make_window_service([&main_window, &settings](std::string_view label) -> WindowControl* {
    return main_window && label == settings.label ? main_window : nullptr;
  }));
  AppCommandHandler handler = state_->handler ? state_->handler : [](const Call&, Responder&) { return false; };
  Router router(context.permissions, std::move(services), handler, executor);

  std::string token = random_token();
  LocalScheme scheme(context.assets, router, settings.label, token);
  scheme.register_on(web_context.get());

  if (state_->hooks.allow_automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(&on_automation_started), nullptr);
  }

  // The page scripts: the host global (core, dialog, fs, opener), then the
  // services' own scripts, then the drag region.
  auto ucm = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (context.config.security.host_global) {
    for (const auto& s : context.host_global_scripts) {
      std::string source = replace_all(s.source, "@FRAME_TOKEN@", token);
      add_script(ucm.get(), replace_all(std::move(source), "@WINDOW_LABEL@", settings.label));
    }
  }
  std::vector<std::string> script_names;
  for (const auto& d : state_->services) script_names.insert(script_names.end(), d.page_scripts.begin(), d.page_scripts.end());
  script_names.push_back("window-drag-region.js");
  if (state_->hooks.report_first_script) script_names.push_back("first-script-probe.js");
  for (const auto& name : script_names) {
    auto source = shell_script(name);
    if (!source) return "page script missing: " + name;
    add_script(ucm.get(), *source);
  }
  if (state_->hooks.report_first_script) {
    g_signal_connect(ucm.get(), "script-message-received::tarnwellProbe", G_CALLBACK(&on_probe_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm.get(), kProbeHandler);
  }

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(web_settings, settings.scripts_enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  if (state_->hooks.never_accelerate)
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager", ucm.get(), "settings",
      web_settings, "is-controlled-by-automation", state_->hooks.allow_automation ? TRUE : FALSE, nullptr));
  g_object_unref(web_settings);
  if (!view_widget) return std::string("cannot create the web view");
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  automation_view = view;
  scheme.set_main_view(view);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(&on_zoom_changed), nullptr);

  std::string start = std::string(LocalScheme::kOrigin) + "/" + settings.page;
  Navigation::Report navigation_report;
  if (state_->hooks.report_navigation)
    navigation_report = [](std::string_view uri) { print_probe({{"probe", "page-kept"}, {"uri", uri}}); };
  Navigation navigation(start, context.permissions, launcher, std::move(navigation_report));
  navigation.attach(view);
  ContextMenuFilter::Report menu_report;
  if (state_->hooks.report_context_menu)
    menu_report = [](const std::vector<std::string>& items) {
      print_probe({{"probe", "context-menu"}, {"items", items}});
    };
  ContextMenuFilter context_menu(std::move(menu_report));
  context_menu.attach(view);

  MainWindow window(settings, context.default_window_icon, view_widget);
  main_window = &window;
  dialogs.set_parent(window.gtk_window());
  window.on_closed([&main_window, &dialogs, report = state_->hooks.report_window_closed] {
    // The page goes with the window; so do the dialogs it opened.
    dialogs.page_gone();
    if (report) {
      std::printf("{\"probe\":\"window-closed\",\"at\":%lld}\n", static_cast<long long>(g_get_real_time() / 1000));
      std::fflush(stdout);
    }
    main_window = nullptr;
    gtk_main_quit();
  });
  ViewRecovery::Report view_report;
  ViewRecovery::MessageShown message_report;
  if (state_->hooks.report_view_ended) {
    view_report = [](const PageEnd& end, bool reloading) {
      nlohmann::json line = {{"probe", "view-ended"}, {"reason", end.reason}, {"reloading", reloading}};
      if (!end.signal.empty()) line["signal"] = end.signal;
      if (end.status) line["status"] = *end.status;
      print_probe(line);
    };
    message_report = [](const std::vector<std::string>& texts) {
      print_probe({{"probe", "view-message"}, {"texts", texts}});
    };
  }
  ViewRecovery recovery(
      start, [&window] { window.close(); }, [&dialogs] { dialogs.page_gone(); }, std::move(view_report),
      std::move(message_report));
  // The page loaded again after an end is in place once its load commits.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkDialogs*>(d)->page_started();
                   }),
                   &dialogs);
  recovery.attach(view, window.gtk_window());

  webkit_web_view_load_uri(view, start.c_str());
  window.present();
  gtk_main();
  automation_view = nullptr;

  // The window is gone and with it every page that waited for a reply; the
  // main loop takes no call any more. The workers still use the router, the
  // services and the context, so they stop first: queued work is dropped,
  // running work gets a moment and is then cancelled, which removes the
  // temporary files of unfinished writes.
  auto closed = WorkerPool::Clock::now();
  if (!pool.stop(closed + kFinishGrace, closed + kCancelGrace, [&file_jobs] { file_jobs.cancel(); })) {
    // A worker is stuck in the system (a disk that does not answer). Nothing
    // it uses may be destroyed, so the process ends here, after removing
    // what that write left behind.
    file_jobs.remove_leftover_temps();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace tarnwell::shell
