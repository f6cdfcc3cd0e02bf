#include "run_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/generated_assets.h"
#include "dispatch.h"

namespace tarnwell {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

}  // namespace

void run_host_with(HostOptions options) {
  // 1. The shell application with its default settings.
  shell::ShellBuilder builder;
  // 2.-4. The services, in this order.
  builder.add_service(shell::dialog_service());
  builder.add_service(shell::fs_service());
  builder.add_service(shell::opener_service(/*intercept_links=*/true));
  // 5. The application's own commands.
  builder.invoke_handler(&dispatch_command);
  builder.test_hooks(options.hooks);

  // 6.-7. The context, built on a thread with a large stack, awaited here.
  ContextThreadOutcome outcome =
      build_on_context_thread(options.builder, config::AssetMap(generated::page_assets()));
  if (!outcome.started) fatal("unable to create thread with 8MiB stack: " + outcome.start_error);
  if (!outcome.result || !outcome.result->ok()) fatal("tarnwell: the generated application context failed during creation");

  // 8. The window, its web view and the event loop.
  auto status = builder.run(std::move(*outcome.result).value());
  if (!status) fatal("tarnwell: failed to run the application: " + status.error());
  std::exit(status.value());
}

void run_host() { run_host_with(HostOptions{&config::build_app_context, {}}); }

void host_main() { run_host(); }

}  // namespace tarnwell
