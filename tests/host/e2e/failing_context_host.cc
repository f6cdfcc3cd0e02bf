// A host whose context builder fails: start-up must end with status 101 and
// one line on standard error before any window exists.
#include "run_host.h"

int main() {
  tarnwell::HostOptions options{
      [](tarnwell::config::AssetMap) -> tarnwell::config::ContextResult { return std::string("refused on purpose"); },
      {}};
  tarnwell::run_host_with(options);
}
