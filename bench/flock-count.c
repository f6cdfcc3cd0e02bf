/* Loaded beside host-writes (LD_PRELOAD) by host-writes.bench.mjs: counts the
 * program's flock calls and those that found the lock held (EWOULDBLOCK).
 * Within one process every write takes its turn on the file before it locks
 * it, so a lock found held there is one a write of this very process still
 * had when the next one came, and each costs that write a retry. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <sys/file.h>

static atomic_long calls, held;

int flock(int fd, int operation) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  int r = real(fd, operation);
  int err = errno;
  calls++;
  if (r != 0 && err == EWOULDBLOCK) held++;
  errno = err;
  return r;
}

__attribute__((destructor)) static void report(void) {
  fprintf(stderr, "{\"flock_calls\":%ld,\"flock_found_held\":%ld}\n", (long)calls, (long)held);
}
