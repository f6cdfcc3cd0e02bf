/*
 * Pairs each service's name and page scripts with a function that builds it later. Nothing is
 * taken from a ServiceEnv until that function runs, and by then the context must be set for those
 * that take the address of its permissions.
 */
#include "shell/fs_service.h"
#include "shell/shell.h"

namespace tarnwell::shell {

ServiceDescriptor dialog_service() {
  return {"dialog", {"dialog-alert-confirm.js"},
          [](const ServiceEnv& env) { return make_dialog_service(env.dialogs, env.runtime_scope, env.folders); }};
}

ServiceDescriptor fs_service() {
  return {"fs", {}, [](const ServiceEnv& env) {
            return make_fs_service(FsContext{&env.context->permissions, env.folders, env.runtime_scope, env.file_jobs,
                                             env.executor});
          }};
}

ServiceDescriptor opener_service(bool intercept_links) {
  std::vector<std::string> scripts;
  // Without interception the list stays empty and the service brings no script.
  if (intercept_links) scripts.push_back("opener-links.js");
  return {"opener", std::move(scripts), [](const ServiceEnv& env) {
            return make_opener_service(OpenerContext{&env.context->permissions, env.folders, env.launcher});
          }};
}

}  // namespace tarnwell::shell
