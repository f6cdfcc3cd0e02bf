// A new file, a createNew and a download on FAT and exFAT (through FUSE),
// which name a file without replacing anything only by looking first: the
// host is killed at the moment the final name appears, and while it is
// held in the rename that gives the name. Whatever the moment, the name is
// free or holds the whole content, read after a fresh mount. And a save of
// another window made while this one is held there is never lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/fd.h"
#include "shell/fs_service.h"
#include "shell/new_file.h"
#include "mounted_folder.h"
#include "temp_tree.h"

extern char** environ;

namespace tarnwell::shell {
namespace {

using testing::FileSystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kHelper = TARNWELL_WRITE_HELPER;
constexpr const char* kName = "report.csv";
// x86_64's numbers of the system calls a naming is held in.
constexpr long kRenameat = 264;  // what the look-then-rename ends with
constexpr long kFsync = 74;      // the content's sync before the naming, the folder's after it

// Readings text of a size that is not a whole number of pages, so that an
// empty, cut or zeroed file shows.
std::string readings(std::size_t size, char seed) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "stack " + std::string(1, seed) + "," + std::to_string(8 + i % 17) + ".4\n";
  s.resize(size);
  return s;
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string read_text(const std::filesystem::path& p) { return testing::read_proc_file(p); }

// The children of `pid`, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

// Whether a thread of `pid` is stopped by its tracer as it enters the
// system call `nr`.
bool held_in(pid_t pid, long nr) {
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string stat = read_text(t.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 't') continue;
    long number = -1;
    std::istringstream(read_text(t.path() / "syscall")) >> number;
    if (number == nr) return true;
  }
  return false;
}

// Whether `pid`, no child of ours, has ended (its files closed), within a
// generous bound.
bool ended(pid_t pid) {
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < give_up) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Starts the helper's write under strace, which holds it as it enters the
// system call `nr` (renameat or fsync) for `hold`: the helper's pid once it
// is held there, or -1.
struct Traced {
  pid_t strace = -1;
  pid_t helper = -1;
};
Traced start_held(const std::vector<std::string>& helper_args, const char* hold, long nr = kRenameat) {
  const std::string call = nr == kFsync ? "fsync" : "renameat";
  std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                "-e", "inject=" + call + ":delay_enter=" + hold, kHelper};
  argv.insert(argv.end(), helper_args.begin(), helper_args.end());
  Traced t;
  t.strace = spawn(argv);
  if (t.strace < 0) return t;
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < give_up) {
    for (pid_t child : children_of(t.strace))
      if (held_in(child, nr)) {
        t.helper = child;
        return t;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return t;
}

enum class Moment { while_its_content_is_synced, as_the_name_appears, while_the_naming_is_held };

const char* moment_name(Moment m) {
  switch (m) {
    case Moment::while_its_content_is_synced: return "_while_its_content_is_synced";
    case Moment::as_the_name_appears: return "_as_the_name_appears";
    case Moment::while_the_naming_is_held: return "_while_the_naming_is_held";
  }
  return "";
}

class KilledNaming : public ::testing::TestWithParam<std::tuple<FileSystem, Moment>> {
 protected:
  void SetUp() override {
    if (mounted.skip()) GTEST_SKIP() << "mounting takes root";
    ASSERT_TRUE(mounted.ready()) << mounted.why();
  }
  Moment moment() const { return std::get<1>(GetParam()); }
  std::string folder(const std::string& op) const { return mounted.path() + "/" + op; }
  std::vector<std::string> args(const std::string& op, const std::string& content) const {
    if (op == "download") return {"download", folder(op), kName, content};
    return {op, folder(op) + "/" + kName, content};
  }

  // Kills the helper the moment `kName` appears in its folder.
  void kill_as_the_name_appears(const std::string& op, const std::string& content) {
    Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(watch.valid());
    ASSERT_GE(::inotify_add_watch(watch.get(), folder(op).c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::vector<std::string> argv{kHelper};
    for (auto& a : args(op, content)) argv.push_back(a);
    pid_t helper = spawn(argv);
    ASSERT_GT(helper, 0);
    bool killed = false;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (!killed && Clock::now() < give_up) {
      pollfd p{watch.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      ssize_t n = ::read(watch.get(), buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buf + at);
        if (e->len && std::string(e->name) == kName) {
          ::kill(helper, SIGKILL);
          killed = true;
          break;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    wait_for(helper);
    EXPECT_TRUE(killed) << "the name never appeared";
  }

  void kill_while_held_in(long nr, const std::string& op, const std::string& content) {
    Traced t = start_held(args(op, content), "30s", nr);
    ASSERT_GT(t.strace, 0) << "strace is missing";
    if (t.helper < 0) {
      ::kill(t.strace, SIGKILL);
      wait_for(t.strace);
      FAIL() << "the helper was never held in system call " << nr;
    }
    ::kill(t.helper, SIGKILL);
    // strace would sit out the rest of its delay for a tracee killed in it.
    ::kill(t.strace, SIGKILL);
    wait_for(t.strace);
    EXPECT_TRUE(ended(t.helper)) << "the killed helper is still running";
  }

  testing::TempTree tree;
  testing::MountedFolder mounted{std::get<0>(GetParam()), tree};
};

TEST_P(KilledNaming, TheNameIsFreeOrHoldsTheWholeContent) {
  const std::vector<std::string> ops{"create", "new", "download"};
  for (const auto& op : ops) {
    ASSERT_TRUE(std::filesystem::create_directory(folder(op)));
    const std::string content = readings(4101, op[0]);
    SCOPED_TRACE(op);
    switch (moment()) {
      case Moment::while_its_content_is_synced: kill_while_held_in(kFsync, op, content); break;
      case Moment::as_the_name_appears: kill_as_the_name_appears(op, content); break;
      case Moment::while_the_naming_is_held: kill_while_held_in(kRenameat, op, content); break;
    }
  }
  ASSERT_TRUE(mounted.remount());
  for (const auto& op : ops) {
    SCOPED_TRACE(op);
    const std::string content = readings(4101, op[0]);
    for (const auto& e : std::filesystem::directory_iterator(folder(op))) {
      const std::string name = e.path().filename();
      // What a host killed before the naming leaves: its whole content under
      // a name the user can tell for the host's.
      if (is_temp_name(name)) continue;
      EXPECT_TRUE(name == kName) << name;
      const std::string got = read_text(e.path());
      EXPECT_EQ(got.size(), content.size()) << name << " holds part of the content";
      EXPECT_TRUE(got == content) << name << " does not hold the content";
    }
    // The name is free or the file's: a new file of the name is made, or
    // refused as one that is there.
    if (!std::filesystem::exists(folder(op) + "/" + kName)) {
      WriteOptions create_new;
      create_new.create_new = true;
      EXPECT_EQ(write_file_bytes(folder(op) + "/" + kName, RawBody(content), create_new), std::nullopt);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, KilledNaming,
    ::testing::Combine(::testing::Values(FileSystem::vfat, FileSystem::exfat),
                       ::testing::Values(Moment::while_its_content_is_synced, Moment::as_the_name_appears,
                                         Moment::while_the_naming_is_held)),
    [](const auto& info) {
      return std::string(testing::fs_name(std::get<0>(info.param))) + moment_name(std::get<1>(info.param));
    });

// Window A's new file or download is held in its naming while window B
// saves a file of the same name. B's save is never lost: whichever of the
// two comes first, the name ends holding B's content, and A's content is
// either refused, under a name of its own, or what B's save replaced.
class TwoWindowsOnOneName : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    if (mounted.skip()) GTEST_SKIP() << "mounting takes root";
    ASSERT_TRUE(mounted.ready()) << mounted.why();
  }
  testing::TempTree tree;
  testing::MountedFolder mounted{GetParam(), tree};
};

TEST_P(TwoWindowsOnOneName, ASaveMadeWhileAnotherWindowNamesItsFileIsKept) {
  for (const std::string op : {"new", "download"}) {
    SCOPED_TRACE(op);
    const std::string folder = mounted.path() + "/" + op;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string target = folder + "/" + kName;
    const std::string theirs = readings(4101, 'A');
    const std::string ours = readings(5003, 'B');
    std::vector<std::string> a_args = op == "download" ? std::vector<std::string>{"download", folder, kName, theirs}
                                                       : std::vector<std::string>{op, target, theirs};
    Traced a = start_held(a_args, "3s");
    ASSERT_GT(a.strace, 0) << "strace is missing";
    ASSERT_GT(a.helper, 0) << "window A was never held in its naming";
    auto b = std::async(std::launch::async, [&] { return write_file_bytes(target, RawBody(ours), {}); });
    EXPECT_EQ(b.get(), std::nullopt);
    wait_for(a.strace);
    EXPECT_TRUE(read_text(target) == ours) << "window B's save is lost";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      if (name == kName) continue;
      EXPECT_TRUE(read_text(e.path()) == theirs) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TwoWindowsOnOneName, ::testing::Values(FileSystem::vfat, FileSystem::exfat),
                         [](const auto& info) { return std::string(testing::fs_name(info.param)); });

}  // namespace
}  // namespace tarnwell::shell
