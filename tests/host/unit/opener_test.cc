// The default-application service: what it hands on and what it refuses.
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "dispatch.h"
#include "shell/opener_service.h"
#include "shell/router.h"
#include "main_table.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

// Sends opener commands through a Router and checks the text each call settles with, while a fake
// launcher records what would have been opened. The first test calls allowed_url directly; the
// others use the fixture, whose SetUp builds a folder tree and the router before each test. A
// request goes from call() through the router to the opener service, and on to the launcher if it
// is let through. The launcher answers before its open call returns, and reports success unless
// fail_with holds a message.
struct FakeLauncher : Launcher {
  std::vector<std::string> files, uris;
  std::optional<std::string> fail_with;
  void open_file(const std::string& p, std::function<void(std::optional<std::string>)> done) override {
    files.push_back(p);
    done(fail_with);
  }
  void open_uri(const std::string& u, std::function<void(std::optional<std::string>)> done) override {
    uris.push_back(u);
    done(fail_with);
  }
};

struct UrlCase {
  const char* url;
  std::optional<const char*> handed_on;  // nullopt: refused
};

TEST(OpenerUrl, OnlyTheFourSchemesPass) {
  const auto scope = config::global_scopes().at("opener");
  // The literal with \x01 is split before the b because a hex escape takes every hex digit that
  // follows: joined, it would be the single byte 0x1b.
  const UrlCase cases[] = {
      {"https://vennacor.example/tarnwell", "https://vennacor.example/tarnwell"},
      {"http://example.com", "http://example.com"},
      {"mailto:support@vennacor.example", "mailto:support@vennacor.example"},
      {"tel:+15551234567", "tel:+15551234567"},
      {"HTTPS://EXAMPLE.COM/A", "https://EXAMPLE.COM/A"},
      {"  https://example.com/x\n", "https://example.com/x"},
      {"https://user@example.com:8443/p?q#f", "https://user@example.com:8443/p?q#f"},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"smb://server/share", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"app://localhost/index.html", std::nullopt},
      {"https:example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://@/x", std::nullopt},
      {"http:/example.com", std::nullopt},
      {"mailto:", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"https://example.com/a\x01" "b", std::nullopt},
      {"https://example.com/\x7f", std::nullopt},
      {"//example.com", std::nullopt},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = allowed_url(c.url, scope);
    if (c.handed_on)
      EXPECT_EQ(got, std::optional<std::string>(*c.handed_on)) << c.url;
    else
      EXPECT_EQ(got, std::nullopt) << c.url;
  }
}

class OpenerService : public ::testing::Test {
 protected:
  testing::TempTree tree;
  UserFolders folders;
  FakeLauncher launcher;
  config::PermissionTable table = testing::main_window_table();
  InlineExecutor exec;
  // Declared last, so it is destroyed first: the service inside it was given the addresses of the
  // table, folders and launcher above.
  std::unique_ptr<Router> router;

  void SetUp() override {
    tree.file("home/Documents/report.pdf");
    tree.file("home/projects/kiln.trnwl");
    tree.file("home/.local/share/com.vennacor.tarnwell/cookies.sqlite");
    tree.file("outside/elsewhere.pdf");
    // The link's own path lies in the documents folder, so only a look at where it leads can
    // refuse it.
    tree.link("home/Documents/out.pdf", tree.path("outside/elsewhere.pdf"));
    folders.home = tree.path("home");
    folders.document = tree.path("home/Documents");
    // This folder lies inside home, so being under home is not enough for a file to be opened.
    folders.private_folders = {tree.path("home/.local/share/com.vennacor.tarnwell")};
    router = std::make_unique<Router>(
        table, std::vector<Service>{make_opener_service({&table, &folders, &launcher})}, &dispatch_command, exec);
  }

  // The callback writes into a local variable, so the answer has to come before handle() returns.
  // If none has come by then, the placeholder text is returned and matches no expected result.
  std::string call(const std::string& cmd, nlohmann::json args) {
    Call c;
    c.command = "plugin:opener|" + cmd;
    c.origin = {"main", "main", true};
    c.args = std::move(args);
    std::string out = "(unsettled)";
    router->handle(std::move(c), [&](CallResult r) { out = r.ok() ? "ok" : refusal_text(r.error()); });
    return out;
  }
};

// kiln.trnwl is in home but outside the one user folder set here, so its opening shows that home
// itself is covered.
TEST_F(OpenerService, OpensRegularFilesUnderHomeAndTheUserFolders) {
  EXPECT_EQ(call("open_path", {{"path", tree.path("home/Documents/report.pdf")}}), "ok");
  EXPECT_EQ(call("open_path", {{"path", tree.path("home/projects/kiln.trnwl")}}), "ok");
  EXPECT_EQ(launcher.files,
            (std::vector<std::string>{tree.path("home/Documents/report.pdf"), tree.path("home/projects/kiln.trnwl")}));
}

// The path with .. in it names the same report.pdf that opens in the test above: it is refused for
// its spelling, not for where it leads. Each refusal repeats the path just as it was given.
TEST_F(OpenerService, RefusesWhatItsScopeDoesNotCover) {
  struct Case {
    std::string path;
  } cases[] = {
      {tree.path("outside/elsewhere.pdf")},             // outside home
      {tree.path("home/Documents/out.pdf")},            // a symlink that leads out
      {tree.path("home/Documents")},                    // a folder, not a file
      {tree.path("home")},                              // home itself
      {tree.path("home/Documents/../Documents/report.pdf")},
      {tree.path("home/Documents/missing.pdf")},
      {tree.path("home/.local/share/com.vennacor.tarnwell/cookies.sqlite")},
      {"report.pdf"},
      {""},
      {"/dev/null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("open_path", {{"path", c.path}}), "Not allowed to open path " + c.path);
  EXPECT_TRUE(launcher.files.empty());
}

TEST_F(OpenerService, RefusesChoosingTheApplication) {
  std::string p = tree.path("home/Documents/report.pdf");
  EXPECT_EQ(call("open_path", {{"path", p}, {"with", "/bin/sh"}}), "Not allowed to open path " + p);
  EXPECT_EQ(call("open_url", {{"url", "https://example.com"}, {"with", "firefox"}}),
            "Not allowed to open url https://example.com");
  EXPECT_TRUE(launcher.files.empty());
  EXPECT_TRUE(launcher.uris.empty());
  // A null "with" counts as no choice of application, so the same path now opens.
  EXPECT_EQ(call("open_path", {{"path", p}, {"with", nullptr}}), "ok");
}

TEST_F(OpenerService, OpensAllowedAddressesAndRefusesTheRest) {
  EXPECT_EQ(call("open_url", {{"url", "mailto:a@b.example"}}), "ok");
  EXPECT_EQ(call("open_url", {{"url", "tel:123"}}), "ok");
  EXPECT_EQ(call("open_url", {{"url", "javascript:alert(1)"}}), "Not allowed to open url javascript:alert(1)");
  EXPECT_EQ(call("open_url", {{"url", "file:///etc/passwd"}}), "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("open_url", {{"url", "smb://host/share"}}), "Not allowed to open url smb://host/share");
  EXPECT_EQ(launcher.uris, (std::vector<std::string>{"mailto:a@b.example", "tel:123"}));
}

// The path passes the scope check here, so the launcher is reached and its message becomes the end
// of the error text.
TEST_F(OpenerService, ALaunchFailureIsAFailureNotSuccess) {
  launcher.fail_with = "No application is registered as handling this file";
  std::string p = tree.path("home/Documents/report.pdf");
  EXPECT_EQ(call("open_path", {{"path", p}}),
            "failed to open " + p + " with error: No application is registered as handling this file");
}

TEST_F(OpenerService, MissingArgumentsAreInvalidArgs) {
  EXPECT_EQ(call("open_path", nlohmann::json::object()),
            "invalid args `path` for command `open_path`: command open_path missing required key path");
  // Only the first 45 characters are compared, up to the "[j" that opens the JSON library's own
  // message; the wording after it is the library's.
  EXPECT_EQ(call("open_url", {{"url", 3}}).substr(0, 45), "invalid args `url` for command `open_url`: [j");
}

}  // namespace
}  // namespace tarnwell::shell
