// The file-access commands as the page sends them, through the router.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include "config/permissions.h"
#include "dispatch.h"
#include "shell/fd.h"
#include "shell/fs_service.h"
#include "shell/path_text.h"
#include "shell/router.h"
#include "shell/new_file.h"
#include "shell/worker_pool.h"
#include "main_table.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

std::string encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A body still to come, as the web view hands it over: given out in slices
// no larger than `slice`, breaking off after `fail_after` bytes if set, and
// counting what was asked of it.
class ScriptedBody : public BodySource {
 public:
  ScriptedBody(std::string bytes, std::size_t slice, std::optional<std::size_t> fail_after = std::nullopt)
      : bytes_(std::move(bytes)), slice_(slice), fail_after_(fail_after) {}
  std::size_t given() const { return at_; }
  int reads() const { return reads_; }
  std::function<void()> on_read;

 protected:
  std::optional<std::size_t> read_some(char* into, std::size_t size) override {
    ++reads_;
    if (on_read) on_read();
    if (fail_after_ && at_ >= *fail_after_) return std::nullopt;
    std::size_t end = std::min(bytes_.size(), fail_after_ ? std::max(*fail_after_, at_) : bytes_.size());
    std::size_t n = std::min({size, slice_, end - at_});
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t slice_;
  std::optional<std::size_t> fail_after_;
  std::size_t at_ = 0;
  int reads_ = 0;
};

std::string pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919 + seed * 131 + (i >> 13)) & 0xff);
  return s;
}

// The lines of `text`, sorted, and the lines "reading 0" to "reading n-1",
// sorted: what a file of n appended readings holds, in whatever order.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> numbered_readings(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("reading " + std::to_string(i));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FsService : public ::testing::Test {
 protected:
  testing::TempTree tree;
  UserFolders folders;
  RuntimeScope runtime;
  config::PermissionTable table = testing::main_window_table();
  InlineExecutor exec;
  std::unique_ptr<Router> router;

  void SetUp() override {
    tree.dir("home/Documents");
    tree.dir("home/.local/share/com.vennacor.tarnwell");
    folders.home = tree.path("home");
    folders.document = tree.path("home/Documents");
    folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
    router = std::make_unique<Router>(table, std::vector<Service>{make_fs_service({&table, &folders, &runtime})},
                                      &dispatch_command, exec);
  }

  CallResult call(Call c) {
    c.origin = {"main", "main", true};
    std::optional<CallResult> out;
    router->handle(std::move(c), [&](CallResult r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(out.has_value()) << "the call never settled";
    return std::move(*out);
  }

  CallResult write(const std::string& cmd, std::optional<std::string> encoded_path, std::string bytes,
                   std::optional<std::string> options = std::nullopt) {
    Call c;
    c.command = "plugin:fs|" + cmd;
    c.form = BodyForm::raw;
    c.body = std::move(bytes);
    c.path_header = std::move(encoded_path);
    c.options_header = std::move(options);
    return call(std::move(c));
  }

  CallResult write_streamed(const std::string& cmd, const std::string& encoded_path, std::shared_ptr<BodySource> rest,
                            std::optional<std::string> options = std::nullopt) {
    Call c;
    c.command = "plugin:fs|" + cmd;
    c.form = BodyForm::raw;
    c.body.rest = std::move(rest);
    c.path_header = encoded_path;
    c.options_header = std::move(options);
    return call(std::move(c));
  }

  CallResult json_call(const std::string& cmd, nlohmann::json args) {
    Call c;
    c.command = "plugin:fs|" + cmd;
    c.args = std::move(args);
    return call(std::move(c));
  }

  static std::string text(const CallResult& r) { return r.ok() ? "ok" : refusal_text(r.error()); }

  // What a read's reply carries to the page: the opened file's bytes.
  static std::string content(const Reply& r) {
    EXPECT_EQ(r.kind, Reply::Kind::file);
    if (r.kind != Reply::Kind::file) return {};
    auto bytes = read_file_content(*r.file);
    return bytes ? bytes.value() : "read failed: " + bytes.error().text;
  }
};

TEST_F(FsService, WriteThenReadGivesTheSameBytes) {
  std::string bytes;
  for (int i = 0; i < 5 * 1024 * 1024; ++i) bytes += static_cast<char>((i * 7919) & 0xff);
  std::string path = tree.path("home/Documents/scan 1 ü.bin");
  ASSERT_EQ(text(write("write_file", encode(path), bytes)), "ok");
  EXPECT_EQ(tree.read(path), bytes);
  CallResult r = json_call("read_text_file", {{"path", encode(path)}, {"options", nlohmann::json::object()}});
  ASSERT_TRUE(r.ok()) << text(r);
  EXPECT_EQ(content(r.value()), bytes);
}

// Only the two writes take raw bytes: any other command refuses a raw body
// from the address alone, before reading it, whatever its path header says.
TEST_F(FsService, OnlyTheWritesTakeARawBody) {
  std::string path = tree.file("home/Documents/kiln.csv", "1,2\n");
  const char* refused[] = {"plugin:fs|read_text_file", "plugin:fs|read_dir", "greet"};
  for (const char* command : refused) {
    Call c;
    c.command = command;
    c.origin = {"main", "main", true};
    c.form = BodyForm::raw;
    c.body = std::string("{\"path\":\"x\"}");
    c.path_header = encode(path);
    auto pre = router->refusal_for(c);
    EXPECT_EQ(pre ? refusal_text(*pre) : "may go on", "unexpected invoke body") << command;
    EXPECT_EQ(text(call(std::move(c))), "unexpected invoke body") << command;
  }
  for (const char* command : {"write_file", "write_text_file"}) {
    EXPECT_EQ(text(write(command, encode(path), "3,4\n")), "ok") << command;
    EXPECT_EQ(tree.read(path), "3,4\n");
  }
}

// A body that comes as the page sent it, a slice at a time, is written and
// appended byte for byte, both commands alike.
TEST_F(FsService, AStreamedBodyIsWrittenAndAppendedByteExact) {
  const std::string first = pattern(3 * 1024 * 1024 + 17, 1), more = pattern(2 * 1024 * 1024 + 5, 2);
  for (const char* command : {"write_file", "write_text_file"}) {
    std::string path = tree.file("home/Documents/scan.bin", "old content to be replaced");
    auto body = std::make_shared<ScriptedBody>(first, 65537);
    ASSERT_EQ(text(write_streamed(command, encode(path), body)), "ok") << command;
    EXPECT_EQ(body->given(), first.size());
    EXPECT_TRUE(tree.read(path) == first) << command;
    auto appended = std::make_shared<ScriptedBody>(more, 4093);
    ASSERT_EQ(text(write_streamed(command, encode(path), appended, encode("{\"append\":true}"))), "ok") << command;
    EXPECT_TRUE(tree.read(path) == first + more) << command;
    EXPECT_EQ(names_in(tree.path("home/Documents")), std::vector<std::string>{"scan.bin"});
  }
}

// A body that breaks off half-way is refused as unreadable; the target keeps
// its old content whole, a new name is not created, and no temporary file is
// left behind.
TEST_F(FsService, ABodyThatBreaksOffLeavesTheTargetAsItWas) {
  const std::string old = pattern(1024 * 1024 + 3, 3);
  struct Case {
    const char* what;
    const char* options;
    bool exists;
  } cases[] = {{"replace", nullptr, true}, {"append", "{\"append\":true}", true}, {"create", nullptr, false}};
  for (const auto& k : cases) {
    std::string path = tree.path("home/Documents/project.trnwl");
    std::filesystem::remove(path);
    if (k.exists) tree.file("home/Documents/project.trnwl", old);
    auto body = std::make_shared<ScriptedBody>(pattern(4 * 1024 * 1024, 4), 1 << 20, 2 * 1024 * 1024 + 11);
    std::optional<std::string> options;
    if (k.options) options = encode(k.options);
    EXPECT_EQ(text(write_streamed("write_file", encode(path), body, options)), "unexpected invoke body") << k.what;
    EXPECT_EQ(body->given(), 2u * 1024 * 1024 + 11) << k.what;
    EXPECT_EQ(std::filesystem::exists(path), k.exists) << k.what;
    if (k.exists) {
      EXPECT_TRUE(tree.read(path) == old) << k.what;
    }
    EXPECT_EQ(names_in(tree.path("home/Documents")),
              k.exists ? std::vector<std::string>{"project.trnwl"} : std::vector<std::string>{})
        << k.what;
  }
}

// A write refused on its path or its options never reads its body.
TEST_F(FsService, ARefusedWriteLeavesItsBodyUnread) {
  std::string existing = tree.file("home/Documents/kiln.csv", "1,2\n");
  std::string app_data = tree.path("home/.local/share/com.vennacor.tarnwell/flag.txt");
  struct Case {
    std::string path;
    std::optional<std::string> options;
    std::string refusal;
  } cases[] = {
      {app_data, std::nullopt, "forbidden path: " + app_data},
      {existing, encode("{\"createNew\":true}"),
       "failed to write bytes to file at path: " + existing + " with error: File exists (os error 17)"},
      {tree.path("home/Documents"), std::nullopt,
       "failed to write bytes to file at path: " + tree.path("home/Documents") +
           " with error: Is a directory (os error 21)"},
  };
  for (const auto& k : cases) {
    auto body = std::make_shared<ScriptedBody>("3,4\n", 1 << 20);
    EXPECT_EQ(text(write_streamed("write_file", encode(k.path), body, k.options)), k.refusal);
    EXPECT_EQ(body->reads(), 0) << k.refusal;
  }
  EXPECT_EQ(tree.read(existing), "1,2\n");
  EXPECT_FALSE(std::filesystem::exists(app_data));
}

TEST_F(FsService, WriteTextReplacesTheWholeContent) {
  std::string path = tree.file("home/Documents/p.trnwl", "a much longer old content");
  ASSERT_EQ(text(write("write_text_file", encode(path), "{\"k\":1}")), "ok");
  EXPECT_EQ(tree.read(path), "{\"k\":1}");
}

TEST_F(FsService, ReplacingKeepsTheFileMode) {
  std::string path = tree.file("home/Documents/mode.txt", "old");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(text(write("write_file", encode(path), "new")), "ok");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FsService, WriteOptionsDefaultWhenMissingOrUnreadable) {
  std::string path = tree.path("home/Documents/opts.txt");
  for (std::optional<std::string> options : {std::optional<std::string>(), std::optional<std::string>("not json"),
                                             std::optional<std::string>("%7B"), std::optional<std::string>("[1,2]"),
                                             std::optional<std::string>("%7B%22append%22%3A%22yes%22%7D")}) {
    ASSERT_EQ(text(write("write_file", encode(path), "same", options)), "ok") << options.value_or("(none)");
    EXPECT_EQ(tree.read(path), "same");
  }
}

TEST_F(FsService, ReadableWriteOptionsAreHonoured) {
  std::string path = tree.file("home/Documents/log.txt", "a");
  ASSERT_EQ(text(write("write_file", encode(path), "b", encode("{\"append\":true}"))), "ok");
  EXPECT_EQ(tree.read(path), "ab");
  EXPECT_EQ(text(write("write_file", encode(path), "c", encode("{\"createNew\":true}"))).substr(0, 39),
            "failed to write bytes to file at path: ");
  EXPECT_EQ(tree.read(path), "ab");
  std::string missing = tree.path("home/Documents/missing.txt");
  EXPECT_NE(text(write("write_file", encode(missing), "c", encode("{\"create\":false}"))), "ok");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(FsService, MalformedWriteRequestsAreRefused) {
  std::string path = tree.path("home/Documents/x.txt");
  // A JSON body where the bytes should be.
  EXPECT_EQ(text(json_call("write_file", {{"path", encode(path)}, {"contents", {1, 2, 3}}})), "unexpected invoke body");
  EXPECT_EQ(text(write("write_file", std::nullopt, "bytes")), "missing file path");
  EXPECT_EQ(text(write("write_text_file", std::nullopt, "bytes")), "missing file path");
  EXPECT_EQ(text(write("write_file", encode(tree.path("home/Documents/")) + "%FF", "bytes")), "path is not a valid UTF-8");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FsService, WritesOutsideTheScopeAreRefusedWithThePath) {
  std::string app_data = tree.path("home/.local/share/com.vennacor.tarnwell/eula_v3.flag");
  EXPECT_EQ(text(write("write_text_file", encode(app_data), "1")), "forbidden path: " + app_data);
  EXPECT_FALSE(std::filesystem::exists(app_data));
  std::string sneaky = tree.path("home/Documents") + "/%2e%2e/.profile";
  EXPECT_EQ(text(write("write_file", sneaky, "x")), "forbidden path: " + percent_decode(sneaky));
  EXPECT_FALSE(std::filesystem::exists(tree.path("home/.profile")));
  EXPECT_EQ(text(write("write_file", "relative.txt", "x")), "forbidden path: relative.txt");
}

TEST_F(FsService, ASystemFailureIsReportedNotSwallowed) {
  std::string into_missing_dir = tree.path("home/Documents/no-such-dir/x.txt");
  EXPECT_EQ(text(write("write_file", encode(into_missing_dir), "x")),
            "failed to write bytes to file at path: " + into_missing_dir +
                " with error: No such file or directory (os error 2)");
  std::string dir = tree.dir("home/Documents/a-folder");
  EXPECT_EQ(text(write("write_file", encode(dir), "x")).substr(0, 39), "failed to write bytes to file at path: ");
}

TEST_F(FsService, ReadFailuresAndRefusals) {
  std::string missing = tree.path("home/Documents/none.txt");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(missing)}})),
            "failed to read file as text at path: " + missing + " with error: No such file or directory (os error 2)");
  std::string app_data = tree.file("home/.local/share/com.vennacor.tarnwell/eula_v3.flag", "1");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(app_data)}})), "forbidden path: " + app_data);
  EXPECT_EQ(text(json_call("read_text_file", nlohmann::json::object())),
            "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", 7}})).substr(0, 50),
            "invalid args `path` for command `read_text_file`: ");
}

TEST_F(FsService, ReadDirListsEntriesWithTheirKinds) {
  tree.file("home/Documents/a.csv");
  tree.dir("home/Documents/sub");
  tree.link("home/Documents/ln", "a.csv");
  CallResult r = json_call("read_dir", {{"path", encode(tree.path("home/Documents"))}});
  ASSERT_TRUE(r.ok()) << text(r);
  nlohmann::json expected = nlohmann::json::array({
      {{"name", "a.csv"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
      {{"name", "ln"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}},
      {{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}},
  });
  EXPECT_EQ(r.value().value, expected);
  EXPECT_EQ(text(json_call("read_dir", {{"path", encode(tree.path("home"))}})), "forbidden path: " + tree.path("home"));
}

TEST_F(FsService, APickedFolderListsAndReadsOnlyItsDirectEntries) {
  tree.file("picked/a.csv", "1,2");
  tree.file("picked/sub/b.csv", "3,4");
  runtime.allow_picked_folder(tree.path("picked"), false);
  EXPECT_TRUE(json_call("read_dir", {{"path", encode(tree.path("picked"))}}).ok());
  CallResult a = json_call("read_text_file", {{"path", encode(tree.path("picked/a.csv"))}});
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(content(a.value()), "1,2");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(tree.path("picked/sub/b.csv"))}})),
            "forbidden path: " + tree.path("picked/sub/b.csv"));
}

TEST_F(FsService, SpecialFilesAreRefusedAtOnce) {
  std::string fifo = tree.path("home/Documents/readings.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each would block for as long as nobody opens the other end.
  const std::string refused_write = "failed to write bytes to file at path: " + fifo + " with error: not a regular file";
  EXPECT_EQ(text(write("write_file", encode(fifo), "x")), refused_write);
  EXPECT_EQ(text(write("write_text_file", encode(fifo), "x", encode("{\"append\":true}"))), refused_write);
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(fifo)}})),
            "failed to read file as text at path: " + fifo + " with error: not a regular file");
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FsService, AHardLinkedNameNeverChangesTheFileBehindIt) {
  std::string outside = tree.file("outside/log.txt", "outside\n");
  for (const auto& [label, options, expected] :
       {std::tuple{"append", std::optional<std::string>(encode("{\"append\":true}")), "outside\nmore\n"},
        std::tuple{"replace", std::optional<std::string>(), "more\n"}}) {
    std::string linked = tree.path(std::string("home/Documents/linked-") + label + ".txt");
    ASSERT_EQ(::link(outside.c_str(), linked.c_str()), 0);
    ASSERT_EQ(text(write("write_text_file", encode(linked), "more\n", options)), "ok") << label;
    EXPECT_EQ(tree.read(outside), "outside\n") << label;
    EXPECT_EQ(tree.read(linked), expected) << label;
    EXPECT_EQ(std::filesystem::hard_link_count(linked), 1u) << label;
  }
}

TEST_F(FsService, ATrailingSeparatorNamesAFolder) {
  std::string file = tree.file("home/Documents/p.trnwl", "project");
  tree.file("home/Documents/sub/a.csv");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(file + "/")}})),
            "failed to read file as text at path: " + file + "/ with error: Not a directory (os error 20)");
  EXPECT_EQ(text(write("write_file", encode(file + "/"), "x")),
            "failed to write bytes to file at path: " + file + "/ with error: Is a directory (os error 21)");
  EXPECT_EQ(text(write("write_file", encode(tree.path("home/Documents/new.txt/")), "x")),
            "failed to write bytes to file at path: " + tree.path("home/Documents/new.txt/") +
                " with error: Is a directory (os error 21)");
  EXPECT_EQ(tree.read(file), "project");
  EXPECT_FALSE(std::filesystem::exists(tree.path("home/Documents/new.txt")));
  EXPECT_TRUE(json_call("read_dir", {{"path", encode(tree.path("home/Documents/sub/"))}}).ok());
}

TEST_F(FsService, ANameTooLongIsTheSystemsFailureNotARefusal) {
  std::string long_name = tree.path("home/Documents/") + std::string(300, 'x') + ".csv";
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(long_name)}})),
            "failed to read file as text at path: " + long_name + " with error: File name too long (os error 36)");
  EXPECT_EQ(text(write("write_file", encode(long_name), "x")),
            "failed to write bytes to file at path: " + long_name + " with error: File name too long (os error 36)");
}

// Each call runs on the thread that sends it, as the workers run them.
// Whether the file is there or the first appends make it: the appends that
// find the name taken take that file's turn.
TEST_F(FsService, AppendsFromManyThreadsAtOnceAllLand) {
  for (bool exists : {true, false}) {
  SCOPED_TRACE(exists ? "to a file" : "to a new name");
  std::string path = tree.path(exists ? "home/Documents/moisture-log.txt" : "home/Documents/new-log.txt");
  if (exists) tree.file("home/Documents/moisture-log.txt", "");
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::string> replies(kThreads * kEach);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int n = t * kEach + i;
        replies[n] = text(write("write_text_file", encode(path), "reading " + std::to_string(n) + "\n",
                                encode("{\"append\":true}")));
      }
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "ok"), kThreads * kEach);
  EXPECT_EQ(sorted_lines(tree.read(path)), numbered_readings(kThreads * kEach));
  }
}

TEST_F(FsService, NamesUpToTheSystemsLimitAreWrittenAppendedAndListed) {
  for (std::size_t length : {229u, 240u, 254u, 255u}) {
    std::string name = std::string(length - 4, 'n') + ".csv";
    std::string path = tree.path("home/Documents/") + name;
    ASSERT_EQ(text(write("write_text_file", encode(path), "1,2\n")), "ok") << length;
    ASSERT_EQ(text(write("write_text_file", encode(path), "3,4\n", encode("{\"append\":true}"))), "ok") << length;
    EXPECT_EQ(tree.read(path), "1,2\n3,4\n") << length;
    CallResult listed = json_call("read_dir", {{"path", encode(tree.path("home/Documents"))}});
    ASSERT_TRUE(listed.ok()) << text(listed);
    EXPECT_EQ(listed.value().value, nlohmann::json::array({{{"name", name}, {"isDirectory", false}, {"isFile", true},
                                                             {"isSymlink", false}}}))
        << length;
    std::filesystem::remove(path);
  }
}

// "file/." would be the file itself to a name lookup that drops the dot; as
// the system reads it, it is a folder inside a file, so it names nothing the
// page may read, replace or create.
TEST_F(FsService, APathEndingInADotOrTwoIsRefused) {
  std::string file = tree.file("home/Documents/p.trnwl", "project");
  std::string docs = tree.path("home/Documents");
  std::string new_name = docs + "/new";
  const std::string dot = " with error: the last part of the path is \".\"";
  const std::string append = encode("{\"append\":true}");
  struct Case {
    const char* label;
    std::function<CallResult()> send;
    std::string expected;
  };
  const Case cases[] = {
      {"read file/.", [&] { return json_call("read_text_file", {{"path", encode(file + "/.")}}); },
       "failed to read file as text at path: " + file + "/." + dot},
      {"read file/./", [&] { return json_call("read_text_file", {{"path", encode(file + "/./")}}); },
       "failed to read file as text at path: " + file + "/./" + dot},
      {"write file/.", [&] { return write("write_file", encode(file + "/."), "x"); },
       "failed to write bytes to file at path: " + file + "/." + dot},
      {"append file/.", [&] { return write("write_text_file", encode(file + "/."), "x", append); },
       "failed to write bytes to file at path: " + file + "/." + dot},
      {"write new/.", [&] { return write("write_text_file", encode(new_name + "/."), "x"); },
       "failed to write bytes to file at path: " + new_name + "/." + dot},
      {"append new/. encoded", [&] { return write("write_text_file", encode(new_name + "/") + "%2E", "x", append); },
       "failed to write bytes to file at path: " + new_name + "/." + dot},
      {"list folder/.", [&] { return json_call("read_dir", {{"path", encode(docs + "/.")}}); },
       "failed to read directory at path: " + docs + "/." + dot},
      {"read file/..", [&] { return json_call("read_text_file", {{"path", encode(file + "/..")}}); },
       "forbidden path: " + file + "/.."},
      {"write new/..", [&] { return write("write_file", encode(new_name + "/.."), "x"); },
       "forbidden path: " + new_name + "/.."},
      {"list folder/..", [&] { return json_call("read_dir", {{"path", encode(docs + "/sub/..")}}); },
       "forbidden path: " + docs + "/sub/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.send()), c.expected) << c.label;
  EXPECT_EQ(tree.read(file), "project");
  EXPECT_FALSE(std::filesystem::exists(new_name));
  // The same folder and file without the dot still work.
  EXPECT_TRUE(json_call("read_dir", {{"path", encode(docs)}}).ok());
  EXPECT_EQ(text(write("write_file", encode(file), "replaced")), "ok");
  EXPECT_EQ(tree.read(file), "replaced");
}

TEST_F(FsService, OverwritingDropsTheSetIdBitsAndKeepsTheRestOfTheMode) {
  for (const auto& [label, options, before, after] :
       {std::tuple{"replace", std::optional<std::string>(), 06754u, 0754u},
        std::tuple{"append", std::optional<std::string>(encode("{\"append\":true}")), 06754u, 0754u},
        std::tuple{"set-user-ID only", std::optional<std::string>(), 04700u, 0700u},
        std::tuple{"set-group-ID with sticky", std::optional<std::string>(), 03640u, 01640u}}) {
    std::string path = tree.file(std::string("home/Documents/tool-") + label + ".sh", "old\n");
    ASSERT_EQ(::chmod(path.c_str(), before), 0) << label;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, before) << label << ": the system would not set the bits";
    ASSERT_EQ(text(write("write_text_file", encode(path), "new\n", options)), "ok") << label;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, after) << label;
  }
}

// A write killed half-way leaves its temporary file behind, marked as the
// host's. The page never sees one, and the next start's sweep clears it
// away; a write does not list its folder, so what a write costs does not
// grow with the folder. A file that merely has such a name is someone's and stays, listed:
// one of the naming of now or of earlier versions, one with a second name,
// one the page saved under such a name itself; so does the temporary file of
// a write still in progress (it holds a lock on it).
TEST_F(FsService, OnlyTheHostsOwnAbandonedTemporaryFilesAreHiddenAndRemoved) {
  const std::string folder = tree.dir("home/Documents/stale");
  tree.file("home/Documents/stale/stack-a.csv", "1,2\n");
  const std::vector<std::string> users = {".tarnwell-0123456789abcdef", ".stack-a.csv.tarnwell-00112233445566ff",
                                          ".tarnwell-0123456789ABCDEF", ".tarnwell-0123456789abcde",
                                          ".tarnwell-notes.txt",        "stack.tarnwell-0123456789abcdef"};
  for (const auto& name : users) tree.file("home/Documents/stale/" + name, "mine");
  tree.dir("home/Documents/stale/.tarnwell-fedcba9876543210");
  auto mark = [](const std::string& path) {
    ASSERT_EQ(::setxattr(path.c_str(), kTempMark, "1", 1, 0), 0) << std::strerror(errno);
  };
  const std::string abandoned = tree.file("home/Documents/stale/.tarnwell-5f3c9a0e12b7d4c8", "half a write");
  mark(abandoned);
  const std::string in_flight = tree.file("home/Documents/stale/.tarnwell-aaaaaaaaaaaaaaaa", "being written");
  mark(in_flight);
  Fd held(::open(in_flight.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const std::string linked = tree.file("home/Documents/stale/.tarnwell-bbbbbbbbbbbbbbbb", "linked");
  mark(linked);
  ASSERT_EQ(::link(linked.c_str(), tree.path("home/Documents/stale/thesis.docx").c_str()), 0);
  const std::string saved = tree.path("home/Documents/stale/.tarnwell-feedfacefeedface");
  ASSERT_EQ(text(write("write_text_file", encode(saved), "saved by the page")), "ok");
  CallResult read_back = json_call("read_text_file", {{"path", encode(saved)}});
  ASSERT_TRUE(read_back.ok()) << text(read_back);
  EXPECT_EQ(content(read_back.value()), "saved by the page");

  std::vector<std::string> visible = users;
  for (const char* name : {".tarnwell-fedcba9876543210", ".tarnwell-bbbbbbbbbbbbbbbb", ".tarnwell-feedfacefeedface",
                           "stack-a.csv", "thesis.docx"})
    visible.push_back(name);
  std::sort(visible.begin(), visible.end());
  CallResult listed = json_call("read_dir", {{"path", encode(folder)}});
  ASSERT_TRUE(listed.ok()) << text(listed);
  std::vector<std::string> listed_names;
  for (const auto& e : listed.value().value) listed_names.push_back(e["name"]);
  EXPECT_EQ(listed_names, visible);

  ASSERT_EQ(text(write("write_text_file", encode(tree.path("home/Documents/stale/new.txt")), "x")), "ok");
  EXPECT_EQ(tree.read(abandoned), "half a write") << "a write swept its folder";
  {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid());
    remove_abandoned_temps(dir.get());
  }
  std::vector<std::string> expected = visible;
  expected.push_back(".tarnwell-aaaaaaaaaaaaaaaa");
  expected.push_back("new.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
  EXPECT_EQ(tree.read(in_flight), "being written");
  EXPECT_EQ(tree.read(saved), "saved by the page");
  EXPECT_EQ(tree.read(linked), "linked");
  for (const auto& name : users) EXPECT_EQ(tree.read(tree.path("home/Documents/stale/" + name)), "mine") << name;
  // Nothing the page wrote carries the mark, so no later sweep takes it.
  char value[8];
  EXPECT_LT(::getxattr(saved.c_str(), kTempMark, value, sizeof value), 0);
  EXPECT_LT(::getxattr(tree.path("home/Documents/stale/new.txt").c_str(), kTempMark, value, sizeof value), 0);
}

// Two services stand for two processes of the application (or one file
// reached by two paths): each keeps its own turns, yet their appends to one
// file all land, because the file itself holds the turn.
TEST_F(FsService, AppendsFromTwoProcessesAtOnceAllLand) {
  std::string path = tree.file("home/Documents/moisture-log.txt", "");
  Router other(table, std::vector<Service>{make_fs_service({&table, &folders, &runtime})}, &dispatch_command, exec);
  auto append_through = [&](Router& r, int n) {
    Call c;
    c.command = "plugin:fs|write_text_file";
    c.form = BodyForm::raw;
    c.body = RawBody("reading " + std::to_string(n) + "\n");
    c.path_header = encode(path);
    c.options_header = encode("{\"append\":true}");
    c.origin = {"main", "main", true};
    std::optional<CallResult> out;
    r.handle(std::move(c), [&](CallResult res) { out.emplace(std::move(res)); });
    return out && out->ok();
  };
  constexpr int kThreads = 8, kEach = 25;
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ok[t] += append_through(t % 2 ? other : *router, t * kEach + i);
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(std::accumulate(ok.begin(), ok.end(), 0), kThreads * kEach);
  EXPECT_EQ(sorted_lines(tree.read(path)), numbered_readings(kThreads * kEach));
}

// Another program that holds the lock of the target may never let it go:
// the write waits a short while, is refused with why, and leaves everything
// as it was; once the lock is gone the same write goes through. A lock on
// the folder keeps nothing out: a new file there is written at once.
TEST_F(FsService, AWriteWaitsABoundedTimeForAnotherProgramsLockOnItsFileAndNoneForOneOnItsFolder) {
  struct Case {
    const char* target;
    const char* locked;
    bool refused;
  } cases[] = {{"home/Documents/held.csv", "home/Documents/held.csv", true},
               {"home/Documents/new.csv", "home/Documents", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    tree.file("home/Documents/held.csv", "as it was");
    // A descriptor of its own locks like another process: this process's
    // writes do not know it.
    Fd other(::open(tree.path(c.locked).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(other.valid());
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    auto t0 = std::chrono::steady_clock::now();
    std::string reply = text(write("write_text_file", encode(tree.path(c.target)), "new content"));
    auto took = std::chrono::steady_clock::now() - t0;
    if (c.refused) {
      EXPECT_GE(took, kTurnWait);
      EXPECT_NE(reply.find(kFileInUse), std::string::npos) << reply;
      EXPECT_EQ(names_in(tree.path("home/Documents")), (std::vector<std::string>{"held.csv"}));
      EXPECT_EQ(tree.read(tree.path("home/Documents/held.csv")), "as it was");
      other.close();
      EXPECT_EQ(text(write("write_text_file", encode(tree.path(c.target)), "new content")), "ok");
    } else {
      EXPECT_EQ(reply, "ok");
      EXPECT_LT(took, kTurnWait);
    }
    EXPECT_EQ(tree.read(tree.path(c.target)), "new content");
    ::unlink(tree.path("home/Documents/new.csv").c_str());
  }
}

// A program that keeps a lock on whatever the name holds, putting a fresh
// locked file in place every 10 ms, never holds one file for long: the
// write still ends, refused, once it has waited kTurnWaitInAll in all.
TEST_F(FsService, ALockRenewedOnFreshFilesEndsTheWaitWithinTheBoundInAll) {
  std::string path = tree.file("home/Documents/log.csv", "theirs 0\n");
  std::string next = tree.path("home/Documents/log.next");
  std::atomic<bool> stop{false};
  std::atomic<int> renewed{0};
  std::thread other([&] {
    Fd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ::flock(held.get(), LOCK_EX);
    while (!stop) {
      std::ofstream(next) << "theirs " << renewed + 1 << "\n";
      Fd fresh(::open(next.c_str(), O_RDONLY | O_CLOEXEC));
      ::flock(fresh.get(), LOCK_EX);
      ::rename(next.c_str(), path.c_str());
      held = std::move(fresh);
      ++renewed;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  while (renewed == 0) std::this_thread::yield();
  std::atomic<bool> settled{false};
  std::string reply;
  std::chrono::steady_clock::duration took{};
  std::thread writer([&] {
    auto t0 = std::chrono::steady_clock::now();
    reply = text(write("write_text_file", encode(path), "ours\n", encode("{\"append\":true}")));
    took = std::chrono::steady_clock::now() - t0;
    settled = true;
  });
  // A write that never ends would hang the test: it is given up on well
  // after the bound, and the test fails.
  auto give_up = std::chrono::steady_clock::now() + kTurnWaitInAll + std::chrono::seconds(20);
  while (!settled && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  other.join();
  ASSERT_TRUE(settled) << "the write was still waiting " << renewed << " renewals later";
  writer.join();
  EXPECT_NE(reply.find(kFileInUse), std::string::npos) << reply;
  EXPECT_GE(took, kTurnWaitInAll);
  // Every moment of the wait counts, the looks at each new file and the
  // locks won on files the name no longer holds too: the write gives up at
  // its bound in all, not a bound after each of the hundreds of renewals.
  // (On a quiet machine the answer comes within ten seconds of the call; a
  // loaded one may take a while longer to run the last try, which is no
  // fault of the write's.)
  EXPECT_LT(took, kTurnWaitInAll + std::chrono::seconds(5)) << renewed << " renewals";
  EXPECT_EQ(tree.read(path).find("ours"), std::string::npos) << "a refused write was made";
}

// The writes as the application runs them: on a pool of four workers, each
// waiting write a job for later or an entry of the turns, never a thread.
class FsOnWorkers : public FsService {
 protected:
  WorkerPool pool{4};
  PoolExecutor workers{pool};
  std::unique_ptr<Router> async;
  std::mutex mu;

  void SetUp() override {
    FsService::SetUp();
    async = std::make_unique<Router>(
        table, std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &workers})},
        &dispatch_command, workers);
  }
  void TearDown() override {
    pool.stop(WorkerPool::Clock::now() + std::chrono::seconds(10), WorkerPool::Clock::now() + std::chrono::seconds(11),
              [] {});
  }
  using Clock = std::chrono::steady_clock;
  struct Answer {
    Clock::time_point called, answered;
    std::string text;
  };
  // Sends `c` and records when it was called and answered, into `into`.
  void send(Call c, std::shared_ptr<Answer> into) { send(*async, std::move(c), std::move(into)); }
  void send(Router& window, Call c, std::shared_ptr<Answer> into) {
    c.origin = {"main", "main", true};
    into->called = Clock::now();
    window.handle(std::move(c), [this, into](CallResult r) {
      std::lock_guard lock(mu);
      into->text = text(r);
      into->answered = Clock::now();
    });
  }
  Call write_call(const std::string& path, RawBody body, const char* options = nullptr) {
    Call c;
    c.command = "plugin:fs|write_text_file";
    c.form = BodyForm::raw;
    c.body = std::move(body);
    c.path_header = encode(path);
    if (options) c.options_header = encode(options);
    return c;
  }
  bool wait_answered(const std::vector<std::shared_ptr<Answer>>& answers, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard lock(mu);
        if (std::all_of(answers.begin(), answers.end(), [](const auto& a) { return !a->text.empty(); })) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// 40 writes queued to a file another program holds: each is refused about
// kTurnWait after its own call, not one after the other; the held file
// stays as it was; and meanwhile a read, a listing and a write of another
// file are answered, all before the first refusal.
TEST_F(FsOnWorkers, WritesQueuedOnAHeldFileAreEachRefusedInTheirOwnTimeAndHoldNoWorker) {
  std::string held_path = tree.file("home/Documents/held.csv", "as it was");
  tree.file("home/Documents/other.csv", "other content");
  Fd other(::open(held_path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  std::vector<std::shared_ptr<Answer>> queued;
  for (int i = 0; i < 40; ++i) {
    queued.push_back(std::make_shared<Answer>());
    send(write_call(held_path, RawBody("write " + std::to_string(i) + "\n"), i % 2 ? "{\"append\":true}" : nullptr),
         queued.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::shared_ptr<Answer>> others(3);
  for (auto& a : others) a = std::make_shared<Answer>();
  Call read;
  read.command = "plugin:fs|read_text_file";
  read.args = {{"path", encode(tree.path("home/Documents/other.csv"))}};
  send(std::move(read), others[0]);
  Call list;
  list.command = "plugin:fs|read_dir";
  list.args = {{"path", encode(tree.path("home/Documents"))}};
  send(std::move(list), others[1]);
  send(write_call(tree.path("home/Documents/export.csv"), RawBody("exported")), others[2]);
  ASSERT_TRUE(wait_answered(queued, std::chrono::seconds(60)));
  ASSERT_TRUE(wait_answered(others, std::chrono::seconds(1)));
  auto first_refusal = queued.front()->answered;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    EXPECT_NE(queued[i]->text.find(kFileInUse), std::string::npos) << queued[i]->text;
    auto waited = queued[i]->answered - queued[i]->called;
    EXPECT_GE(waited, kTurnWait);
    // Queued behind the others, it shares their wait instead of adding its
    // own: one every 3 s would take two minutes for the last one.
    EXPECT_LT(waited, kTurnWait + std::chrono::seconds(3));
    first_refusal = std::min(first_refusal, queued[i]->answered);
  }
  for (const auto& a : others) {
    EXPECT_EQ(a->text, "ok");
    EXPECT_LT(a->answered, first_refusal);
  }
  EXPECT_EQ(tree.read(held_path), "as it was");
  EXPECT_EQ(tree.read(tree.path("home/Documents/export.csv")), "exported");
  EXPECT_EQ(names_in(tree.path("home/Documents")), (std::vector<std::string>{"export.csv", "held.csv", "other.csv"}));
}

// A body that does not come until it is let through: a long write.
class HeldBody : public BodySource {
 public:
  explicit HeldBody(std::string bytes) : bytes_(std::move(bytes)) {}
  void release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 protected:
  std::optional<std::size_t> read_some(char* into, std::size_t size) override {
    std::unique_lock lock(mu_);
    started_ = true;
    cv_.wait(lock, [this] { return open_; });
    std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false, started_ = false;
  std::string bytes_;
  std::size_t at_ = 0;
};

// Writes of different files never wait for each other: while one new file
// is still being written, another new file in the same folder is written
// and answered, from this window or another.
TEST_F(FsOnWorkers, AWriteOfAnotherNewFileDoesNotWaitForALongOne) {
  Router other_window(table, std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &workers})},
                      &dispatch_command, workers);
  auto body = std::make_shared<HeldBody>("the long report");
  RawBody long_body;
  long_body.rest = body;
  auto long_write = std::make_shared<Answer>();
  send(write_call(tree.path("home/Documents/report.pdf"), std::move(long_body)), long_write);
  while (!body->started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::shared_ptr<Answer>> short_writes = {std::make_shared<Answer>(), std::make_shared<Answer>()};
  send(write_call(tree.path("home/Documents/export.csv"), RawBody("this window")), short_writes[0]);
  send(other_window, write_call(tree.path("home/Documents/notes.txt"), RawBody("the other window")), short_writes[1]);
  bool answered = wait_answered(short_writes, std::chrono::seconds(30));
  body->release();
  ASSERT_TRUE(answered) << "a short write waited for the long one";
  ASSERT_TRUE(wait_answered({long_write}, std::chrono::seconds(30)));
  for (const auto& a : short_writes) EXPECT_EQ(a->text, "ok");
  EXPECT_EQ(long_write->text, "ok");
  EXPECT_EQ(tree.read(tree.path("home/Documents/export.csv")), "this window");
  EXPECT_EQ(tree.read(tree.path("home/Documents/notes.txt")), "the other window");
  EXPECT_EQ(tree.read(tree.path("home/Documents/report.pdf")), "the long report");
}

// Two windows append to one log at once, each from its own workers, while
// a third program holds the file. Once it lets go, each window's queued
// appends go in together: the file is replaced a handful of times, not once
// per append, so neither window's appends wait behind every single one of
// the other's (with a long log and a slow disk, 200 of those add up to more
// than a write waits for another program).
TEST_F(FsOnWorkers, AppendsQueuedOnOneFileGoInTogetherOnceItIsFree) {
  std::string path = tree.file("home/Documents/moisture-log.txt", "header\n");
  WorkerPool other_pool{4};
  PoolExecutor other_workers{other_pool};
  Router other_window(table,
                      std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &other_workers})},
                      &dispatch_command, other_workers);
  Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  // Each replacement moves a temporary name over the log: two events, so
  // that no two in a row are alike and none is merged into the one before.
  ASSERT_GE(::inotify_add_watch(watch.get(), tree.path("home/Documents").c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
  Fd third(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(third.get(), LOCK_EX), 0);

  constexpr int kEach = 100;
  std::vector<std::shared_ptr<Answer>> answers;
  std::vector<std::string> expected;
  for (int i = 0; i < kEach; ++i) {
    for (int w = 0; w < 2; ++w) {
      std::string line = "window " + std::to_string(w) + " reading " + std::to_string(i);
      expected.push_back(line);
      answers.push_back(std::make_shared<Answer>());
      send(w ? other_window : *async, write_call(path, RawBody(line + "\n"), "{\"append\":true}"), answers.back());
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time for the calls to queue; nothing relies on it
  third.close();
  bool answered = wait_answered(answers, std::chrono::seconds(60));
  other_pool.stop(WorkerPool::Clock::now() + std::chrono::seconds(10),
                  WorkerPool::Clock::now() + std::chrono::seconds(11), [] {});
  ASSERT_TRUE(answered);
  for (const auto& a : answers) EXPECT_EQ(a->text, "ok");
  expected.push_back("header");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_lines(tree.read(path)), expected);

  int replaced = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t n; (n = ::read(watch.get(), events, sizeof events)) > 0;)
    for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      replaced += std::strcmp(reinterpret_cast<inotify_event*>(at)->name, "moisture-log.txt") == 0;
  EXPECT_GE(replaced, 2);
  EXPECT_LE(replaced, 2 * kEach / 10) << "the appends were put in place one by one";
}

// Holds the threads that hand a job over to the workers, as a preemption
// at that step would: the first `n` from hold(n) on, each until release().
class HeldHandOvers : public Executor {
 public:
  explicit HeldHandOvers(Executor& to) : to_(to) {}
  void hold(int n) {
    std::lock_guard lock(mu_);
    to_hold_ = n;
  }
  // Whether `n` threads in all have been held, within a generous bound.
  bool wait_held(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ >= n; });
  }
  void release() {
    std::lock_guard lock(mu_);
    ++released_;
    cv_.notify_all();
  }
  void on_main(std::function<void()> fn) override { to_.on_main(std::move(fn)); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    {
      std::unique_lock lock(mu_);
      if (to_hold_ > 0) {
        --to_hold_;
        const int ticket = ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_ >= ticket; });
      }
    }
    return to_.on_worker(std::move(fn));
  }
  void on_worker_at(Clock::time_point when, std::function<void()> fn) override {
    to_.on_worker_at(when, std::move(fn));
  }

 private:
  Executor& to_;
  std::mutex mu_;
  std::condition_variable cv_;
  int to_hold_ = 0, held_ = 0, released_ = 0;
};

// The writes of one name come in while the thread that starts the first of
// them, and later the thread that hands the name on to the next write, is
// held at that step. Nothing is lost or run twice: every write is answered
// once, the appends go in in call order, around a replacement made between
// them.
TEST_F(FsOnWorkers, WritesThatComeWhileAHandOverIsHeldAllGoInInCallOrder) {
  const std::string path = tree.file("home/Documents/moisture-log.txt", "");
  HeldHandOvers gate(workers);
  InlineExecutor calls;  // a command returns once its write is queued
  Router window(table, std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &gate})},
                &dispatch_command, calls);
  constexpr int kWrites = 11;
  std::vector<int> answered(kWrites, 0);
  std::vector<std::string> texts(kWrites);
  auto send = [&](int n) {
    // The seventh write replaces what the six before it wrote.
    const bool replaces = n == 6;
    Call c = write_call(path, RawBody(replaces ? "reset\n" : std::to_string(n) + "\n"),
                        replaces ? nullptr : "{\"append\":true}");
    c.origin = {"main", "main", true};
    window.handle(std::move(c), [&, n](CallResult r) {
      std::lock_guard lock(mu);
      ++answered[n];
      texts[n] = text(r);
    });
  };
  gate.hold(2);
  std::thread first([&] { send(0); });
  ASSERT_TRUE(gate.wait_held(1));
  for (int n = 1; n <= 6; ++n) send(n);
  gate.release();
  // The first write's job took the appends behind it and hands the name on
  // to the replacement, and is held there.
  ASSERT_TRUE(gate.wait_held(2));
  for (int n = 7; n < kWrites; ++n) send(n);
  gate.release();
  first.join();
  auto until = Clock::now() + std::chrono::seconds(30);
  auto all_answered = [&] {
    std::lock_guard lock(mu);
    return std::all_of(answered.begin(), answered.end(), [](int a) { return a > 0; });
  };
  while (!all_answered() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard lock(mu);
  EXPECT_EQ(answered, std::vector<int>(kWrites, 1));
  EXPECT_EQ(texts, std::vector<std::string>(kWrites, "ok"));
  EXPECT_EQ(tree.read(path), "reset\n7\n8\n9\n10\n");
}

// A write's options are judged in its turn, after the writes ahead of it
// in its lane, not when it is called: here the calls queue behind the write
// that makes the file, whose job is held as a busy machine would hold it.
TEST_F(FsOnWorkers, AWritesOptionsAreJudgedInItsTurnAfterTheWritesAheadOfIt) {
  struct Case {
    const char* name;
    const char* options;  // of the last write, which appends "last"
    const char* answer;   // what the last write is answered
    const char* content;
  };
  const Case cases[] = {
      // Made by the first write by then: createNew must not join the append
      // ahead of it.
      {"createNew.txt", "{\"append\":true,\"createNew\":true}", "File exists", "made\nappended\n"},
      // Not there when it is called, but made before its turn.
      {"no-create.txt", "{\"append\":true,\"create\":false}", "ok", "made\nappended\nlast\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree.path(std::string("home/Documents/") + c.name);
    HeldHandOvers gate(workers);
    InlineExecutor calls;  // a command returns once its write is queued
    Router window(table, std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &gate})},
                  &dispatch_command, calls);
    std::vector<std::string> texts(3);
    auto send = [&](int n, const char* bytes, const char* options) {
      Call call = write_call(path, RawBody(bytes), options);
      call.origin = {"main", "main", true};
      window.handle(std::move(call), [&, n](CallResult r) {
        std::lock_guard lock(mu);
        texts[n] = text(r);
      });
    };
    gate.hold(1);
    std::thread first([&] { send(0, "made\n", nullptr); });
    ASSERT_TRUE(gate.wait_held(1));
    send(1, "appended\n", "{\"append\":true}");
    send(2, "last\n", c.options);
    gate.release();
    first.join();
    auto until = Clock::now() + std::chrono::seconds(30);
    auto answered = [&] {
      std::lock_guard lock(mu);
      return std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
    };
    while (!answered() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mu);
    EXPECT_EQ(texts[0], "ok");
    EXPECT_EQ(texts[1], "ok");
    EXPECT_NE(texts[2].find(c.answer), std::string::npos) << texts[2];
    EXPECT_EQ(tree.read(path), c.content);
  }
}

// Another program puts its own file in place of ours the moment ours has
// its name. Ours landed, and is answered so: what the name holds after that
// is the other program's doing, not a failure of this write (a page that
// took it for one would write an append twice).
TEST_F(FsService, AWriteReplacedRightAfterItLandedIsAnsweredSaved) {
  const std::string path = tree.file("home/Documents/stack.csv", "first");
  const std::string theirs = tree.path("home/Documents/theirs.tmp");
  Fd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), tree.path("home/Documents").c_str(), IN_MOVED_TO), 0);
  constexpr int kWrites = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> put_over{0};
  std::thread other([&] {
    alignas(inotify_event) char events[4096];
    while (!stop) {
      std::ofstream(theirs) << "theirs";
      ssize_t n = ::read(watch.get(), events, sizeof events);
      if (n <= 0) return;
      bool ours_landed = false;
      for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        ours_landed |= std::strcmp(reinterpret_cast<inotify_event*>(at)->name, "stack.csv") == 0;
      // Its own rename over the name raises the same event, once.
      if (ours_landed && ::rename(theirs.c_str(), path.c_str()) == 0) {
        ++put_over;
        ::read(watch.get(), events, sizeof events);
      }
    }
  });
  std::vector<std::string> stale;
  for (int i = 0; i < kWrites; ++i) {
    std::string reply = text(write("write_text_file", encode(path), "ours " + std::to_string(i)));
    if (reply != "ok") stale.push_back(reply);
  }
  stop = true;
  // Wakes the other program's last read.
  std::ofstream(tree.path("home/Documents/wake")) << "";
  ::rename(tree.path("home/Documents/wake").c_str(), tree.path("home/Documents/woken").c_str());
  other.join();
  EXPECT_GT(put_over, 0);
  EXPECT_EQ(stale, std::vector<std::string>{}) << stale.size() << " of " << kWrites << " answered as failed";
}

// The workers may come to a write's next try of a lock later than it was
// due, when its wait is already up: the write still looks and tries once
// more, and is written if the other program has let go meanwhile.
TEST_F(FsService, AWriteWhoseNextTryComesLateStillTriesBeforeItIsRefused) {
  std::string path = tree.file("home/Documents/held.csv", "as it was");
  struct LateExecutor : InlineExecutor {
    void on_worker_at(Clock::time_point when, std::function<void()> fn) override {
      InlineExecutor::on_worker_at(when + kTurnWait + std::chrono::milliseconds(100), std::move(fn));
    }
  } late;
  Router late_router(table,
                     std::vector<Service>{make_fs_service({&table, &folders, &runtime, nullptr, &late})},
                     &dispatch_command, late);
  Fd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.close();
  });
  Call c;
  c.command = "plugin:fs|write_text_file";
  c.form = BodyForm::raw;
  c.body = RawBody("new content");
  c.path_header = encode(path);
  c.origin = {"main", "main", true};
  std::optional<CallResult> out;
  late_router.handle(std::move(c), [&](CallResult r) { out.emplace(std::move(r)); });
  let_go.join();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text(*out), "ok");
  EXPECT_EQ(tree.read(path), "new content");
}

// Another window of the application holds the lock only while one of its
// writes puts new content in place, which moves the name on to a new file
// each time: a long stream of them is waited for, never taken for a program
// that keeps the lock, and neither is the time a write waits behind this
// window's own writes to the file.
TEST_F(FsService, AnotherWindowsStreamOfWritesIsWaitedForToItsEnd) {
  std::string path = tree.file("home/Documents/moisture-log.txt", "");
  std::string next = tree.path("home/Documents/next.tmp");
  std::atomic<int> replaced{0};
  std::thread other([&] {
    auto end = std::chrono::steady_clock::now() + kTurnWait + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (!file.valid() || ::flock(file.get(), LOCK_EX) != 0) return;
      // As a write of the host does: the turn is on what the name holds.
      struct stat held, named;
      if (::fstat(file.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino)
        continue;
      std::ofstream(next) << tree.read(path) << "window two " << replaced << "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::rename(next.c_str(), path.c_str());
      ++replaced;
    }
  });
  while (replaced == 0) std::this_thread::yield();
  constexpr int kThreads = 100, kEach = 1;
  std::vector<std::string> results(kThreads * kEach);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int n = t * kEach + i;
        results[n] = text(write("write_text_file", encode(path), "reading " + std::to_string(n) + "\n",
                                encode("{\"append\":true}")));
      }
    });
  for (auto& s : senders) s.join();
  other.join();
  EXPECT_EQ(results, std::vector<std::string>(kThreads * kEach, "ok"));
  std::vector<std::string> ours;
  for (const auto& line : sorted_lines(tree.read(path)))
    if (line.rfind("reading ", 0) == 0) ours.push_back(line);
  EXPECT_EQ(ours, numbered_readings(kThreads * kEach));
}

// What the path check approved is what gets opened: a folder on the way that
// has become a symlink since (here: already is one) is refused, never
// followed.
// A large text read in ranges: each range comes with the file's size and
// stamp, the ranges put together are the file, and a range asked for with
// the stamp of a file that has since been replaced, or written to, is
// refused rather than mixed with the old content.
TEST_F(FsService, ATextReadInRangesIsOneVersionOfTheFile) {
  std::string bytes;
  for (std::size_t i = 0; i < 2 * kReadRange + 5; ++i) bytes += static_cast<char>((i * 7919) & 0xff);
  std::string path = tree.file("home/Documents/long.csv", bytes);
  auto range = [&](nlohmann::json r) { return json_call("read_text_file", {{"path", encode(path)}, {"range", r}}); };
  auto header = [](const Reply& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return std::string("(none)");
  };

  CallResult first = range({{"offset", 0}});
  ASSERT_TRUE(first.ok()) << text(first);
  ASSERT_EQ(first.value().kind, Reply::Kind::bytes);
  EXPECT_EQ(header(first.value(), "Tarnwell-File-Size"), std::to_string(bytes.size()));
  const std::string stamp = header(first.value(), "Tarnwell-File-Stamp");
  std::string whole = first.value().bytes;
  EXPECT_EQ(whole.size(), kReadRange);
  while (whole.size() < bytes.size()) {
    CallResult r = range({{"offset", whole.size()}, {"stamp", stamp}});
    ASSERT_TRUE(r.ok()) << text(r);
    ASSERT_FALSE(r.value().bytes.empty());
    EXPECT_EQ(header(r.value(), "Tarnwell-File-Stamp"), stamp);
    whole += r.value().bytes;
  }
  EXPECT_EQ(whole, bytes);

  const std::string changed = "failed to read file as text at path: " + path + " with error: " + kFileChanged;
  // Replaced whole, as a write does, with a file of the same size.
  ASSERT_EQ(text(write("write_file", encode(path), std::string(bytes.size(), 'x'))), "ok");
  EXPECT_EQ(text(range({{"offset", kReadRange}, {"stamp", stamp}})), changed);
  // Written to in place: same inode, new size and change times.
  CallResult again = range({{"offset", 0}});
  ASSERT_TRUE(again.ok()) << text(again);
  const std::string second = header(again.value(), "Tarnwell-File-Stamp");
  EXPECT_NE(second, stamp);
  {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::write(fd.get(), "y", 1), 1);
  }
  EXPECT_EQ(text(range({{"offset", kReadRange}, {"stamp", second}})), changed);
}

TEST_F(FsService, MalformedRangesAreRefused) {
  std::string path = tree.file("home/Documents/short.csv", "1,2\n");
  auto range = [&](nlohmann::json r) { return text(json_call("read_text_file", {{"path", encode(path)}, {"range", r}})); };
  const std::string invalid = "invalid args `range` for command `read_text_file`: ";
  EXPECT_EQ(range(7).substr(0, invalid.size()), invalid);
  EXPECT_EQ(range(nlohmann::json::object()).substr(0, invalid.size()), invalid);
  EXPECT_EQ(range({{"offset", -1}}).substr(0, invalid.size()), invalid);
  EXPECT_EQ(range({{"offset", 0}, {"stamp", 5}}).substr(0, invalid.size()), invalid);
  // A later range needs the first one's stamp, and must start inside the file.
  const std::string failed = "failed to read file as text at path: " + path + " with error: ";
  EXPECT_EQ(range({{"offset", 2}}).substr(0, failed.size()), failed);
  CallResult first = json_call("read_text_file", {{"path", encode(path)}, {"range", {{"offset", 0}}}});
  ASSERT_TRUE(first.ok()) << text(first);
  EXPECT_EQ(first.value().bytes, "1,2\n");
  std::string stamp;
  for (const auto& [n, v] : first.value().headers)
    if (n == "Tarnwell-File-Stamp") stamp = v;
  EXPECT_EQ(range({{"offset", 5}, {"stamp", stamp}}).substr(0, failed.size()), failed);
  EXPECT_EQ(range({{"offset", 0}, {"stamp", "0-0-0-0.0-0.0"}}), failed + kFileChanged);
  // Outside the scope a range is refused like any read.
  std::string app_data = tree.file("home/.local/share/com.vennacor.tarnwell/x.csv", "1\n");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(app_data)}, {"range", {{"offset", 0}}}})),
            "forbidden path: " + app_data);
}

TEST(FsOpen, AFolderSwappedForASymlinkAfterTheCheckIsNotFollowed) {
  testing::TempTree tree;
  tree.dir("home/Documents");
  std::string outside = tree.file("outside/data.txt", "OUTSIDE");
  tree.link("home/Documents/box", tree.path("outside"));
  const std::string checked = tree.path("home/Documents/box/data.txt");  // canonical when box was a folder

  auto read = read_file_bytes(checked);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text, "Not a directory (os error 20)");
  auto err = write_file_bytes(tree.path("home/Documents/box/new.txt"), RawBody(std::string("x")), WriteOptions{});
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(*err, "Not a directory (os error 20)");
  // The last name itself swapped for a symlink: refused too.
  tree.link("home/Documents/data.txt", outside);
  auto last = read_file_bytes(tree.path("home/Documents/data.txt"));
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().text, "Too many levels of symbolic links (os error 40)");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tree.path("outside"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"data.txt"});
  EXPECT_EQ(tree.read(outside), "OUTSIDE");
}

TEST(FsOpen, ACancelledWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  testing::TempTree tree;
  std::string path = tree.file("docs/project.trnwl", "old");
  FileJobs jobs;
  jobs.cancel();
  RawBody body;
  for (int i = 0; i < 3; ++i) body.chunks.push_back(std::string(1 << 20, 'n'));
  for (const WriteOptions& o : {WriteOptions{}, WriteOptions{.append = true}}) {
    auto err = write_file_bytes(path, body, o, &jobs);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "cancelled: the application is closing");
    EXPECT_EQ(tree.read(path), "old");
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tree.path("docs"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"project.trnwl"});
  EXPECT_FALSE(read_file_bytes(path, &jobs).ok());
}

// The application closing while a body is still coming in stops the write
// at its next slice; the target keeps its old content and the temporary file
// goes.
TEST(FsOpen, AWriteCancelledMidBodyKeepsTheOldContent) {
  testing::TempTree tree;
  std::string path = tree.file("docs/project.trnwl", "old");
  for (const WriteOptions& o : {WriteOptions{}, WriteOptions{.append = true}}) {
    FileJobs jobs;
    auto body = std::make_shared<ScriptedBody>(pattern(8 * 1024 * 1024, 5), 1 << 20);
    body->on_read = [&] {
      if (body->given() >= 3u * 1024 * 1024) jobs.cancel();
    };
    RawBody raw;
    raw.rest = body;
    auto err = write_file_bytes(path, raw, o, &jobs);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, "cancelled: the application is closing");
    EXPECT_LT(body->given(), 8u * 1024 * 1024);
    EXPECT_EQ(tree.read(path), "old");
    EXPECT_EQ(names_in(tree.path("docs")), std::vector<std::string>{"project.trnwl"});
  }
}

// Bytes already in memory and the rest still to come make one content.
TEST(FsOpen, ChunksAndTheRestOfABodyAreWrittenInOrder) {
  testing::TempTree tree;
  tree.dir("docs");
  RawBody body;
  body.chunks = {"head,", "er\n"};
  const std::string rest = pattern(1024 * 1024 + 9, 6);
  body.rest = std::make_shared<ScriptedBody>(rest, 1000);
  ASSERT_EQ(write_file_bytes(tree.path("docs/scan.bin"), body, WriteOptions{}), std::nullopt);
  EXPECT_TRUE(tree.read(tree.path("docs/scan.bin")) == "head,er\n" + rest);
}

TEST(FsOpen, AChunkedBodyIsWrittenWhole) {
  testing::TempTree tree;
  tree.dir("docs");
  RawBody body;
  std::string whole;
  for (int i = 0; i < 5; ++i) {
    body.chunks.push_back(std::string(100000 + i, static_cast<char>('a' + i)));
    whole += body.chunks.back();
  }
  ASSERT_EQ(write_file_bytes(tree.path("docs/scan.bin"), body, WriteOptions{}), std::nullopt);
  EXPECT_EQ(tree.read(tree.path("docs/scan.bin")), whole);
  auto back = read_file_bytes(tree.path("docs/scan.bin"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), whole);
}

}  // namespace
}  // namespace tarnwell::shell
