// The file-access commands as the page sends them, through the router.
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "dispatch.h"
#include "shell/fs_service.h"
#include "shell/path_text.h"
#include "shell/router.h"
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

  CallResult json_call(const std::string& cmd, nlohmann::json args) {
    Call c;
    c.command = "plugin:fs|" + cmd;
    c.args = std::move(args);
    return call(std::move(c));
  }

  static std::string text(const CallResult& r) { return r.ok() ? "ok" : refusal_text(r.error()); }
};

TEST_F(FsService, WriteThenReadGivesTheSameBytes) {
  std::string bytes;
  for (int i = 0; i < 5 * 1024 * 1024; ++i) bytes += static_cast<char>((i * 7919) & 0xff);
  std::string path = tree.path("home/Documents/scan 1 ü.bin");
  ASSERT_EQ(text(write("write_file", encode(path), bytes)), "ok");
  EXPECT_EQ(tree.read(path), bytes);
  CallResult r = json_call("read_text_file", {{"path", encode(path)}, {"options", nlohmann::json::object()}});
  ASSERT_TRUE(r.ok()) << text(r);
  EXPECT_EQ(r.value().kind, Reply::Kind::bytes);
  EXPECT_EQ(r.value().bytes, bytes);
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
  EXPECT_EQ(a.value().bytes, "1,2");
  EXPECT_EQ(text(json_call("read_text_file", {{"path", encode(tree.path("picked/sub/b.csv"))}})),
            "forbidden path: " + tree.path("picked/sub/b.csv"));
}

}  // namespace
}  // namespace tarnwell::shell
