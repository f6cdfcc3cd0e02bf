// Swaps two names in one folder again and again with one atomic exchange
// each (renameat2 with RENAME_EXCHANGE), the way a hostile process would
// swap a real folder for a symlink while the host works inside it.
//   tarnwell_swap_helper <folder> <name a> <name b> <milliseconds>
// Prints the number of exchanges when done. With "once" in place of the
// milliseconds it makes exactly one exchange and leaves the names so.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <folder> <name a> <name b> <milliseconds>\n", argv[0]);
    return 2;
  }
  int dir = ::open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (std::strcmp(argv[4], "once") == 0) {
    if (::renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    std::printf("1\n");
    return 0;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[4]));
  unsigned long swaps = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    ++swaps;
  }
  // An even count leaves both names as they were at the start.
  if (swaps % 2 && ::renameat2(dir, argv[2], dir, argv[3], RENAME_EXCHANGE) == 0) ++swaps;
  std::printf("%lu\n", swaps);
  return 0;
}
