// Plays another program of the same user in the download tests: it plants
// entries where the host's files go, replaces an entry the moment it
// appears, and kills the host the moment a file of the host's appears.
//
//   tarnwell_plant_helper fifo <path>
//       Makes a FIFO at <path> (Node has no call for it).
//   tarnwell_plant_helper mark <path>
//       Puts the host's temporary-file mark on the file <path>.
//   tarnwell_plant_helper marked <path>...
//       Prints one line per path: 1 when the entry itself (never a link's
//       target) carries the mark, else 0.
//   tarnwell_plant_helper replace <own folder> <row name> <folder>...
//       Watches the folders; every entry that appears in one (created,
//       linked or moved in) and is not a name of the row of <row name>
//       ("x.txt", "x (1).txt"...) has a file of the helper's own, holding
//       "NOT THE DOWNLOAD", renamed over it at once. The own files wait in
//       <own folder>, which must be on the same file system. Prints "ready"
//       once watching, "replaced <folder index> <name>" per replacement, and
//       "done <count>" when its standard input ends.
//   tarnwell_plant_helper kill-on-create <pid> <milliseconds> <folder>...
//       Kills <pid> with SIGKILL at the first sign of a new file: an entry
//       appearing in one of the folders, or a descriptor of <pid> that leads
//       into one (an unnamed file shows there as "<folder>/#<inode>
//       (deleted)"). Descriptors that already led there when it started do
//       not count. Prints "ready", then "killed entry <name>", "killed fd
//       <target>", "gone" (the process ended first) or "timeout".
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kMark = "user.tarnwell.temporary";
constexpr std::string_view kMarkValue = "1";
constexpr std::string_view kOwnContent = "NOT THE DOWNLOAD\n";
constexpr uint32_t kAppear = IN_CREATE | IN_MOVED_TO;

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s fifo <path> | mark <path> | marked <path>... |\n"
               "       replace <own folder> <row name> <folder>... |\n"
               "       kill-on-create <pid> <milliseconds> <folder>...\n",
               self);
  return 2;
}

// Whether `name` is one of the row "stem.ext", "stem (N).ext" of `row`: the
// names the host gives a finished download of that name.
bool of_row(std::string_view name, std::string_view row) {
  if (name == row) return true;
  auto dot = row.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = row.size();
  std::string_view stem = row.substr(0, dot), ext = row.substr(dot);
  if (name.size() < stem.size() + ext.size() + 4 || !name.starts_with(stem) || !name.ends_with(ext)) return false;
  std::string_view mid = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  if (!mid.starts_with(" (") || !mid.ends_with(")")) return false;
  std::string_view digits = mid.substr(2, mid.size() - 3);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// Adds a watch for entries appearing in each folder; the watch descriptor
// of each, in order, or an empty list when one cannot be watched.
std::vector<int> watch_all(int in, char** folders, int count) {
  std::vector<int> watches;
  for (int i = 0; i < count; ++i) {
    int wd = ::inotify_add_watch(in, folders[i], kAppear | IN_ONLYDIR);
    if (wd < 0) {
      std::perror(folders[i]);
      return {};
    }
    watches.push_back(wd);
  }
  return watches;
}

int fifo(const char* path) {
  if (::mkfifo(path, 0644) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

int mark(const char* path) {
  if (::lsetxattr(path, kMark, kMarkValue.data(), kMarkValue.size(), 0) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

int marked(int count, char** paths) {
  for (int i = 0; i < count; ++i) {
    char value[16];
    ssize_t n = ::lgetxattr(paths[i], kMark, value, sizeof value);
    bool is = n == static_cast<ssize_t>(kMarkValue.size()) && std::string_view(value, n) == kMarkValue;
    std::printf("%d\n", is ? 1 : 0);
  }
  return 0;
}

// One file of the helper's own in `own`, ready to be renamed over an entry;
// its name, or an empty string.
std::string make_own(int own, unsigned serial) {
  std::string name = "own-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  int fd = ::openat(own, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  bool whole = ::write(fd, kOwnContent.data(), kOwnContent.size()) == static_cast<ssize_t>(kOwnContent.size());
  ::close(fd);
  return whole ? name : std::string();
}

int replace(const char* own_path, std::string_view row, int count, char** folders) {
  int own = ::open(own_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) {
    std::perror(own_path);
    return 1;
  }
  std::vector<int> dirs;
  for (int i = 0; i < count; ++i) {
    dirs.push_back(::open(folders[i], O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dirs.back() < 0) {
      std::perror(folders[i]);
      return 1;
    }
  }
  int in = ::inotify_init1(IN_CLOEXEC);
  std::vector<int> watches = watch_all(in, folders, count);
  if (in < 0 || watches.empty()) return 1;
  unsigned serial = 0;
  std::string next = make_own(own, serial++);
  if (next.empty()) return 1;
  // The moves this helper made itself show as entries appearing too.
  std::set<std::pair<int, std::string>> own_moves;
  unsigned replaced = 0;
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    struct pollfd fds[2] = {{in, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[1].revents) {
      char sink[256];
      if (::read(STDIN_FILENO, sink, sizeof sink) <= 0) break;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    ssize_t len = ::read(in, buf, sizeof buf);
    if (len <= 0) continue;
    for (ssize_t at = 0; at < len;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += sizeof(struct inotify_event) + ev->len;
      if (!ev->len) continue;
      int folder = -1;
      for (int i = 0; i < count; ++i)
        if (watches[i] == ev->wd) folder = i;
      if (folder < 0) continue;
      std::string name = ev->name;
      if (of_row(name, row)) continue;
      if ((ev->mask & IN_MOVED_TO) && own_moves.erase({folder, name})) continue;
      if (::renameat(own, next.c_str(), dirs[folder], name.c_str()) != 0) {
        std::printf("failed %d %s %s\n", folder, name.c_str(), std::strerror(errno));
        std::fflush(stdout);
        continue;
      }
      own_moves.insert({folder, name});
      ++replaced;
      std::printf("replaced %d %s\n", folder, name.c_str());
      std::fflush(stdout);
      next = make_own(own, serial++);
      if (next.empty()) return 1;
    }
  }
  ::unlinkat(own, next.c_str(), 0);
  std::printf("done %u\n", replaced);
  return 0;
}

// The process `pid` held by a descriptor, so that a signal reaches that
// very process even once its number is free again and given to another.
struct Target {
  pid_t pid;
  int fd;
  void kill() const {
    if (fd < 0 || ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) ::kill(pid, SIGKILL);
  }
};

int kill_on_create(pid_t pid, long ms, int count, char** folders) {
  // Never 0 or a negative number: that would signal a whole process group.
  if (pid <= 0) return 2;
  const Target victim{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  std::vector<std::string> prefixes;
  for (int i = 0; i < count; ++i) {
    std::string p = folders[i];
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    prefixes.push_back(p + "/");
  }
  auto into = [&](std::string_view target) {
    for (const auto& p : prefixes)
      if (target.starts_with(p)) return true;
    return false;
  };
  int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0 || watch_all(in, folders, count).empty()) return 1;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  alignas(struct inotify_event) char buf[16 * 1024];
  // Whether an entry has appeared; kills and says so if one has. It is
  // asked between any two other system calls, so the kill follows the
  // entry within microseconds.
  auto appeared = [&] {
    ssize_t len = ::read(in, buf, sizeof buf);
    for (ssize_t at = 0; at < len;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += sizeof(struct inotify_event) + ev->len;
      if (!ev->len) continue;
      victim.kill();
      std::printf("killed entry %s\n", ev->name);
      return true;
    }
    return false;
  };
  // Each descriptor of the process that leads into a folder, as "<number>
  // <target>"; kills at a new one when `armed`.
  std::set<std::string> already;
  auto scan = [&](bool armed) -> int {
    DIR* d = ::opendir(fd_dir.c_str());
    if (!d) return -1;
    int killed = 0;
    while (const struct dirent* e = ::readdir(d)) {
      if (armed && appeared()) {
        killed = 1;
        break;
      }
      if (e->d_name[0] == '.') continue;
      char target[4096];
      ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
      if (n <= 0 || !into(std::string_view(target, n))) continue;
      std::string seen = std::string(e->d_name) + " " + std::string(target, n);
      if (!armed) {
        already.insert(seen);
      } else if (!already.count(seen)) {
        victim.kill();
        std::printf("killed fd %s\n", seen.c_str() + seen.find(' ') + 1);
        killed = 1;
        break;
      }
    }
    ::closedir(d);
    return killed;
  };
  if (scan(false) < 0) {
    std::printf("gone\n");
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (appeared()) return 0;
    int found = scan(true);
    if (found > 0) return 0;
    if (found < 0) {
      std::printf("gone\n");
      return 0;
    }
  }
  std::printf("timeout\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]);
  std::string_view mode = argv[1];
  if (mode == "fifo" && argc == 3) return fifo(argv[2]);
  if (mode == "mark" && argc == 3) return mark(argv[2]);
  if (mode == "marked") return marked(argc - 2, argv + 2);
  if (mode == "replace" && argc >= 5) return replace(argv[2], argv[3], argc - 4, argv + 4);
  if (mode == "kill-on-create" && argc >= 5)
    return kill_on_create(static_cast<pid_t>(std::atol(argv[2])), std::atol(argv[3]), argc - 4, argv + 4);
  return usage(argv[0]);
}
