// Plays another program of the same user around the files the host writes.
//   tarnwell_lock_helper hold <path>
//     Takes the system's exclusive lock (flock) on the file or folder at
//     <path>, prints "locked" once it holds it and keeps it until killed.
//   tarnwell_lock_helper renew <path>
//     Every 10 ms writes a fresh file with its own content ("renewal <n>")
//     beside <path>, locks it and renames it over <path>, then lets the lock
//     on the file it replaced go: the name always holds a locked file, but
//     never the same one for long. Prints "locked" once <path> holds the
//     first such file; on SIGTERM or SIGINT stops and prints the number of
//     renewals.
//   tarnwell_lock_helper marked <path>...
//     Prints "marked <path>" or "unmarked <path>" for each path: whether the
//     entry itself (a link is not followed) carries the host's extended
//     attribute for its own temporary files.
//   tarnwell_lock_helper mark <path>...
//     Puts that attribute on each file, as the host does on its own.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr const char* kTempMark = "user.tarnwell.temporary";

volatile sig_atomic_t stop = 0;

void on_stop(int) { stop = 1; }

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s hold <path> | renew <path> | marked <path>... | mark <path>...\n", self);
  return 2;
}

int hold(const char* path) {
  // Read-only, so that a folder opens as well as a file.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  if (::flock(fd, LOCK_EX) != 0) {
    std::perror("flock");
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  while (true) ::pause();
}

// Writes all of `text` to `fd`.
bool write_text(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int renew(const std::string& path) {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  // Beside the target, so that the rename stays in its folder; a name no
  // host would take for one of its own.
  const std::string fresh = path + ".renewing";
  int held = -1;
  unsigned long renewals = 0;
  while (!stop) {
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      std::perror(fresh.c_str());
      return 1;
    }
    // Locked before it has the name, so that no one finds the name
    // holding a file nobody holds.
    if (::flock(fd, LOCK_EX) != 0 || !write_text(fd, "renewal " + std::to_string(renewals + 1) + "\n")) {
      std::perror("renewal");
      ::unlink(fresh.c_str());
      return 1;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
      std::perror("rename");
      ::unlink(fresh.c_str());
      return 1;
    }
    if (held >= 0) ::close(held);
    held = fd;
    if (++renewals == 1) {
      std::printf("locked\n");
      std::fflush(stdout);
    }
    struct timespec pause_for {0, 10 * 1000 * 1000};
    while (!stop && ::nanosleep(&pause_for, &pause_for) != 0 && errno == EINTR) {
    }
  }
  std::printf("%lu\n", renewals);
  return 0;
}

int marked(int count, char** paths) {
  int status = 0;
  for (int i = 0; i < count; ++i) {
    char value[64];
    ssize_t n = ::lgetxattr(paths[i], kTempMark, value, sizeof value);
    if (n >= 0) {
      std::printf("marked %s\n", paths[i]);
    } else if (errno == ENODATA || errno == ENOTSUP) {
      std::printf("unmarked %s\n", paths[i]);
    } else {
      std::fprintf(stderr, "%s: %s\n", paths[i], std::strerror(errno));
      status = 1;
    }
  }
  return status;
}

int mark(int count, char** paths) {
  for (int i = 0; i < count; ++i) {
    if (::lsetxattr(paths[i], kTempMark, "1", 1, 0) != 0) {
      std::perror(paths[i]);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]);
  std::string mode = argv[1];
  if (mode == "hold" && argc == 3) return hold(argv[2]);
  if (mode == "renew" && argc == 3) return renew(argv[2]);
  if (mode == "marked") return marked(argc - 2, argv + 2);
  if (mode == "mark") return mark(argc - 2, argv + 2);
  return usage(argv[0]);
}
