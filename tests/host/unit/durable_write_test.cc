// The host's writes and downloads as the system sees them, made by a helper
// that calls the host's own code: every naming of a new file is followed by
// a sync of its folder before the caller hears of it, and a file its user
// may not write stays as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "temp_tree.h"

extern char** environ;

namespace tarnwell::shell {
namespace {

constexpr const char* kHelper = TARNWELL_WRITE_HELPER;
constexpr uid_t kNobody = 65534;

struct Ran {
  int status = -1;  // the exit status; -1 when it could not start or was killed
  std::string out;
};

// Runs a program to its end with what it prints.
Ran run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Ran ran;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) ran.out.append(buf, n);
  ::close(pipe_fds[0]);
  if (spawned != 0) return ran;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Case {
  const char* op;
  bool target_exists;
};

// Under strace, each kind of naming: after the last system call that gives
// a file a name (a link or a rename), the folder itself is synced.
TEST(DurableWrites, EveryNamingIsFollowedByASyncOfTheFolder) {
  for (const Case& c : {Case{"new", false}, Case{"replace", true}, Case{"append", true}, Case{"download", false}}) {
    SCOPED_TRACE(c.op);
    testing::TempTree tree;
    const std::string folder = tree.dir("docs");
    const std::string target = folder + "/notes.txt";
    if (c.target_exists) tree.file("docs/notes.txt", "old ");
    const std::string trace = tree.path("trace.txt");
    std::vector<std::string> argv{"strace", "-f", "-y", "-qq", "-o", trace, "-e",
                                  "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2", kHelper, c.op};
    if (std::string(c.op) == "download") {
      argv.insert(argv.end(), {folder, "notes.txt", "new"});
    } else {
      argv.insert(argv.end(), {target, "new"});
    }
    Ran ran = run(argv);
    ASSERT_EQ(ran.status, 0) << "strace or the helper failed: " << ran.out;
    ASSERT_EQ(ran.out.substr(0, 2), "ok") << ran.out;
    EXPECT_EQ(tree.read(target), c.target_exists ? (std::string(c.op) == "append" ? "old new" : "new") : "new");

    const std::regex naming(R"(\b(link|linkat|rename|renameat|renameat2)\(.*\) = 0$)");
    const std::regex folder_sync(R"(\b(fsync|fdatasync)\(\d+<)" + std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + R"(>\) = 0$)");
    auto lines = lines_of(tree.read(trace));
    long last_naming = -1, last_folder_sync = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (std::regex_search(lines[i], naming)) last_naming = static_cast<long>(i);
      if (std::regex_search(lines[i], folder_sync)) last_folder_sync = static_cast<long>(i);
    }
    ASSERT_GE(last_naming, 0) << "no naming seen:\n" << tree.read(trace);
    EXPECT_GT(last_folder_sync, last_naming) << "the folder is not synced after the naming:\n" << tree.read(trace);
  }
}

class ReadOnlyTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user takes root";
    ::chmod(tree.root().c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
  }

  testing::TempTree tree;
  std::string folder = tree.dir("Documents");
  std::string locked = tree.file("Documents/locked.txt", "the user's locked text");
};

// The user owns the folder but has made the file read-only: a write and an
// append are refused as every editor refuses them, and the file keeps its
// content and mode.
TEST_F(ReadOnlyTarget, AReadOnlyFileIsRefusedAndKeptWhole) {
  for (const char* op : {"replace", "append"}) {
    SCOPED_TRACE(op);
    Ran ran = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kHelper, op, locked, "page bytes"});
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("Permission denied"), std::string::npos) << ran.out;
    EXPECT_EQ(tree.read(locked), "the user's locked text");
    struct stat st;
    ASSERT_EQ(::stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(names(), std::vector<std::string>{"locked.txt"});
  }
}

// A read-only mode would keep even the file's owner from marking it: the
// new content is marked before it takes the mode, so a run killed in
// between leaves a file the next start knows for the host's.
TEST_F(ReadOnlyTarget, TheNewContentIsMarkedBeforeItTakesAReadOnlyMode) {
  const std::string trace = tree.path("trace.txt");
  Ran ran = run({"strace", "-f", "-qq", "-o", trace, "-e", "trace=fsetxattr,fchmod", kHelper, "replace", locked, "new"});
  ASSERT_EQ(ran.status, 0) << "strace or the helper failed: " << ran.out;
  auto lines = lines_of(tree.read(trace));
  long marked = -1, moded = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (marked < 0 && lines[i].find("fsetxattr(") != std::string::npos &&
        lines[i].find("user.tarnwell.temporary") != std::string::npos && lines[i].ends_with("= 0"))
      marked = static_cast<long>(i);
    if (moded < 0 && lines[i].find("fchmod(") != std::string::npos && lines[i].find(", 0444)") != std::string::npos)
      moded = static_cast<long>(i);
  }
  ASSERT_GE(marked, 0) << tree.read(trace);
  ASSERT_GE(moded, 0) << tree.read(trace);
  EXPECT_LT(marked, moded) << tree.read(trace);
}

}  // namespace
}  // namespace tarnwell::shell
