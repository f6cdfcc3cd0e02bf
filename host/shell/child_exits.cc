#include "shell/child_exits.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

namespace tarnwell::shell::child_exits {
namespace {

// One end in one word, so that the recorder writes it and the main thread
// reads it whole without a lock: the pid above, si_code and si_status below.
using Packed = std::uint64_t;
static_assert(std::atomic<Packed>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

Packed pack(pid_t pid, int code, int status) {
  return (static_cast<Packed>(static_cast<std::uint32_t>(pid)) << 32) |
         (static_cast<Packed>(static_cast<std::uint8_t>(code)) << 24) | (static_cast<Packed>(status) & 0xffffff);
}
pid_t pid_of(Packed p) { return static_cast<pid_t>(p >> 32); }
ChildExit exit_of(Packed p) { return {static_cast<int>((p >> 24) & 0xff), static_cast<int>(p & 0xffffff)}; }

std::atomic<Packed> records[kRecords];
std::atomic<unsigned> next_record{0};
std::atomic<pid_t> watched[kWatched];
unsigned next_watched = 0;  // main thread only

using Action = void (*)(int, siginfo_t*, void*);
using Handler = void (*)(int);
std::atomic<Action> chained_action{nullptr};
std::atomic<Handler> chained_handler{nullptr};

// The same end can be seen twice, by a peek and then by its own signal; a
// pid given out again that ends the same way would read the same.
void record(pid_t pid, int code, int status) {
  if (pid <= 0) return;
  Packed p = pack(pid, code, status);
  for (const auto& r : records)
    if (r.load(std::memory_order_acquire) == p) return;
  unsigned at = next_record.fetch_add(1, std::memory_order_relaxed) % kRecords;
  records[at].store(p, std::memory_order_release);
}

bool is_end(int code) { return code == CLD_EXITED || code == CLD_KILLED || code == CLD_DUMPED; }

// Async-signal-safe: atomics and waitid, which on Linux is the bare system
// call (WNOWAIT leaves the child for its reaper).
void on_sigchld(int sig, siginfo_t* info, void* context) {
  int saved_errno = errno;
  if (info && is_end(info->si_code)) record(info->si_pid, info->si_code, info->si_status);
  for (const auto& w : watched) {
    pid_t pid = w.load(std::memory_order_acquire);
    if (pid <= 0) continue;
    siginfo_t peek{};
    if (waitid(P_PID, static_cast<id_t>(pid), &peek, WEXITED | WNOHANG | WNOWAIT) == 0 && peek.si_pid == pid &&
        is_end(peek.si_code))
      record(pid, peek.si_code, peek.si_status);
  }
  errno = saved_errno;
  if (Action a = chained_action.load(std::memory_order_acquire))
    a(sig, info, context);
  else if (Handler h = chained_handler.load(std::memory_order_acquire))
    h(sig);
}

bool is_ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &on_sigchld; }

// What a small file of /proc holds, or less: the process it tells of can
// end while it is read (a stream would throw then).
std::string read_small_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace

bool install() {
  struct sigaction now {};
  if (sigaction(SIGCHLD, nullptr, &now) != 0) return false;
  if (is_ours(now)) return true;
  bool info = (now.sa_flags & SA_SIGINFO) != 0;
  if (!info && now.sa_handler == SIG_IGN) return false;
  // Set before ours goes in, so that the first signal it sees already goes on.
  chained_action.store(info ? now.sa_sigaction : nullptr, std::memory_order_release);
  chained_handler.store(!info && now.sa_handler != SIG_DFL ? now.sa_handler : nullptr, std::memory_order_release);
  struct sigaction ours = now;
  ours.sa_sigaction = &on_sigchld;
  ours.sa_flags = (now.sa_flags | SA_SIGINFO | SA_RESTART) & ~SA_RESETHAND;
  if (!info && now.sa_handler == SIG_DFL) ours.sa_flags |= SA_NOCLDSTOP;
  return sigaction(SIGCHLD, &ours, nullptr) == 0;
}

void watch(pid_t pid) {
  for (const auto& w : watched)
    if (w.load(std::memory_order_relaxed) == pid) return;
  watched[next_watched++ % kWatched].store(pid, std::memory_order_release);
}

std::optional<ChildExit> find(pid_t pid) {
  // Newest first: a pid the system gave out again is its latest child's.
  unsigned newest = next_record.load(std::memory_order_acquire);
  for (unsigned i = 1; i <= static_cast<unsigned>(kRecords); ++i) {
    Packed p = records[(newest - i) % kRecords].load(std::memory_order_acquire);
    if (p != 0 && pid_of(p) == pid) return exit_of(p);
  }
  return std::nullopt;
}

std::vector<pid_t> parse_children(std::string_view text) {
  std::vector<pid_t> out;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] == '\n') break;
    long value = 0;
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 0x7fffffff)
      value = value * 10 + (text[at++] - '0');
    if (at == start || value <= 0 || value > 0x7fffffff || (at < text.size() && text[at] != ' ' && text[at] != '\n'))
      break;
    out.push_back(static_cast<pid_t>(value));
  }
  return out;
}

std::vector<pid_t> children_named(std::string_view comm) {
  std::vector<pid_t> out;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* t = readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::string list = read_small_file(std::string("/proc/self/task/") + t->d_name + "/children");
    for (pid_t pid : parse_children(list)) {
      std::string name = read_small_file("/proc/" + std::to_string(pid) + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (name == comm) out.push_back(pid);
    }
  }
  closedir(tasks);
  return out;
}

}  // namespace tarnwell::shell::child_exits
