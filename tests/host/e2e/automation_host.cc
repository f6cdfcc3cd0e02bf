// The host as the end-to-end tests and the benchmark drive it: the shipped
// start-up with WebDriver automation allowed when WebKitWebDriver asks for it
// (the tests pass --automation in the browser arguments), and the first-script
// window-closed, page-kept, download, context-menu and view-ended probes on
// standard output. TARNWELL_BENCH_ACCELERATION=never turns the engine's
// accelerated compositing off, for the benches that compare it.
#include <cstdlib>
#include <cstring>

#include "run_host.h"

int main(int argc, char** argv) {
  tarnwell::HostOptions options{&tarnwell::config::build_app_context, {}};
  options.hooks.report_first_script = true;
  options.hooks.report_window_closed = true;
  options.hooks.report_navigation = true;
  options.hooks.report_context_menu = true;
  options.hooks.report_view_ended = true;
  const char* acceleration = std::getenv("TARNWELL_BENCH_ACCELERATION");
  options.hooks.never_accelerate = acceleration && std::strcmp(acceleration, "never") == 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.hooks.allow_automation = true;
  tarnwell::run_host_with(options);
}
