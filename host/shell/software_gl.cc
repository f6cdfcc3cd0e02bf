/*
 * Collects facts from the device folder and the environment, decides from them whether compositing
 * is to be switched off, and sets the variable. The decision uses only the facts it is handed, so
 * it can be tried with made-up ones.
 */
#include "shell/software_gl.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>

namespace tarnwell::shell {
namespace {

constexpr const char* kCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool mesa_flag_on(const std::string& value) {
  for (const char* on : {"1", "true", "y", "yes"})
    if (strcasecmp(value.c_str(), on) == 0) return true;
  return false;
}

std::optional<EnvSetting> software_gl_setting(const GlFacts& facts) {
  if (facts.user_choice) return std::nullopt;
  // With a render node, "0" in always_software means no and "Yes" means yes; without a node the
  // flag does not matter.
  bool software = !facts.render_node || (facts.always_software && mesa_flag_on(*facts.always_software));
  if (!software) return std::nullopt;
  return EnvSetting{kCompositingVariable, "1"};
}

GlFacts read_gl_facts(const std::string& dri_folder) {
  GlFacts facts;
  std::error_code ec;
  // The error_code forms do not throw: a missing or unreadable folder leaves render_node false,
  // which counts as software rendering.
  for (std::filesystem::directory_iterator it(dri_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) {
      facts.render_node = true;
      break;
    }
  }
  facts.always_software = env("LIBGL_ALWAYS_SOFTWARE");
  facts.user_choice = env(kCompositingVariable);
  return facts;
}

void apply_software_gl_setting() {
  // The final 0 keeps a value that is already set.
  if (auto setting = software_gl_setting(read_gl_facts())) ::setenv(setting->name.c_str(), setting->value.c_str(), 0);
}

}  // namespace tarnwell::shell
