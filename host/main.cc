#include "run_host.h"

// The shipped executable reads no command line, environment or files of its
// own: everything comes from the build-time context.
int main() {
  tarnwell::host_main();
  return 0;
}
