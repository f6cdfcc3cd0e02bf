// The permission table of the window "main".
#include <gtest/gtest.h>

#include <map>

#include "config/permissions.h"

namespace tarnwell::config {
namespace {

// Resolves the configured grants for the window "main" and checks the outcome from several sides.
// Each test that needs a table builds a fresh one through table(), so no state passes between
// tests. The counting tests fold the grant list with grant_counts(), while the lookup tests ask
// grants_for() with a call site and read an empty answer as a refusal. The last tests cover input
// that resolve() must reject and the label patterns on their own.
PermissionTable table() {
  auto t = PermissionTable::resolve(granted_permissions(), {"main"}, command_scopes(), global_scopes());
  // ASSERT_TRUE cannot stand here: it leaves the function with a bare return, and this one returns
  // a value.
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return std::move(t).value();
}

// Folds the list to one entry per command. operator[] starts a new command at 0, so a count above
// 1 means that several grants name it.
std::map<std::string, int> grant_counts(const PermissionTable& t) {
  std::map<std::string, int> n;
  for (const auto& g : t.grants()) ++n[g.command];
  return n;
}

TEST(PermissionTable, Holds114GrantsFor110Commands) {
  PermissionTable t = table();
  EXPECT_EQ(t.grants().size(), 114u);
  // The four surplus grants come from the repeated commands in the next test: two extra for
  // message, one for open_url and one for is_maximized.
  EXPECT_EQ(t.command_count(), 110u);
}

TEST(PermissionTable, RepeatedGrantsAreExactlyTheThreeKnownOnes) {
  std::map<std::string, int> repeated;
  // The temporary table is gone once the loop starts. That is fine because the map is returned by
  // value and owns its strings.
  for (const auto& [cmd, n] : grant_counts(table()))
    if (n > 1) repeated[cmd] = n;
  std::map<std::string, int> expected{
      {"plugin:dialog|message", 3}, {"plugin:opener|open_url", 2}, {"plugin:window|is_maximized", 2}};
  EXPECT_EQ(repeated, expected);
}

TEST(PermissionTable, CommandsPerService) {
  std::map<std::string, int> per_service;
  for (const auto& [cmd, n] : grant_counts(table())) {
    // "plugin:" has 7 characters. In "plugin:fs|write_file" the bar is at 9, so the service is the
    // 9 - 7 = 2 characters "fs".
    std::string svc = cmd.substr(7, cmd.find('|') - 7);
    ++per_service[svc];
  }
  // These add up to the 110 commands, not the 114 grants, because the loop visits a repeated
  // command once. A newly granted command changes this table and both totals above.
  std::map<std::string, int> expected{{"app", 8},  {"dialog", 3}, {"event", 4},   {"fs", 6},
                                      {"image", 5}, {"menu", 22}, {"opener", 3},  {"path", 8},
                                      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 34}};
  EXPECT_EQ(per_service, expected);
}

TEST(PermissionTable, EveryCommandThePageReliesOnIsGranted) {
  PermissionTable t = table();
  CallSite main{"main", "main", true};
  for (const char* cmd : {"plugin:dialog|save", "plugin:dialog|open", "plugin:dialog|message", "plugin:fs|write_file",
                          "plugin:fs|write_text_file", "plugin:fs|read_text_file", "plugin:fs|read_dir",
                          "plugin:path|resolve_directory", "plugin:opener|open_path", "plugin:opener|open_url",
                          "plugin:window|minimize", "plugin:window|maximize", "plugin:window|unmaximize",
                          "plugin:window|close", "plugin:window|is_maximized", "plugin:window|start_dragging",
                          "plugin:window|internal_toggle_maximize", "plugin:app|name", "plugin:app|version",
                          "plugin:app|identifier"})
    EXPECT_FALSE(t.grants_for(cmd, main).empty()) << cmd;
}

TEST(PermissionTable, RefusesWhatIsNotGranted) {
  PermissionTable t = table();
  CallSite main{"main", "main", true};
  // Some of these are near misses: "plugin:opener|open" is only the start of a granted name, and
  // "plugin:fs|" names a service but no command.
  for (const char* cmd : {"plugin:fs|read_file", "plugin:dialog|confirm", "plugin:dialog|ask", "plugin:fs|remove",
                          "plugin:fs|mkdir", "plugin:opener|open", "plugin:shell|execute", "greet", "plugin:fs|"})
    EXPECT_TRUE(t.grants_for(cmd, main).empty()) << cmd;
}

TEST(PermissionTable, GrantsOnlyTheMainWindowOnLocalContent) {
  PermissionTable t = table();
  for (const auto& g : t.grants()) {
    EXPECT_EQ(g.window_patterns, std::vector<std::string>{"main"}) << g.command;
    EXPECT_TRUE(g.webview_patterns.empty()) << g.command;
    EXPECT_EQ(g.context, ExecutionContext::local) << g.command;
  }
  EXPECT_TRUE(t.grants_for("plugin:fs|write_file", {"main", "main", false}).empty());
  // "main2" and "mai" show that the whole label must match, with no prefix accepted in either
  // direction.
  EXPECT_TRUE(t.grants_for("plugin:fs|write_file", {"main2", "main2", true}).empty());
  EXPECT_TRUE(t.grants_for("plugin:fs|write_file", {"mai", "mai", true}).empty());
  // A lookup returns all matching grants, not just the first.
  EXPECT_EQ(t.grants_for("plugin:dialog|message", {"main", "main", true}).size(), 3u);
}

TEST(PermissionTable, OnlyOpenPathCarriesACommandScope) {
  PermissionTable t = table();
  for (const auto& g : t.grants()) {
    if (g.command == "plugin:opener|open_path")
      EXPECT_EQ(g.scope_id, std::optional<int>(1));
    else
      EXPECT_EQ(g.scope_id, std::nullopt) << g.command;
  }
}

TEST(PermissionTable, ScopesAsConfigured) {
  PermissionTable t = table();
  const AccessScope* open_path = t.command_scope(1);
  ASSERT_NE(open_path, nullptr);
  // Vector equality also compares order, so reordering the configured entries fails here.
  EXPECT_EQ(open_path->allow, (std::vector<ScopeEntry>{ScopeEntry::path("$DOWNLOAD/**"), ScopeEntry::path("$DOCUMENT/**"),
                                                       ScopeEntry::path("$DESKTOP/**"), ScopeEntry::path("$HOME/**")}));
  const AccessScope* fs = t.global_scope("fs");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->allow,
            (std::vector<ScopeEntry>{ScopeEntry::path("$DOWNLOAD"), ScopeEntry::path("$DOWNLOAD/**"),
                                     ScopeEntry::path("$DOCUMENT"), ScopeEntry::path("$DOCUMENT/**"),
                                     ScopeEntry::path("$DESKTOP"), ScopeEntry::path("$DESKTOP/**")}));
  const AccessScope* opener = t.global_scope("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->allow, (std::vector<ScopeEntry>{ScopeEntry::url("mailto:*"), ScopeEntry::url("tel:*"),
                                                     ScopeEntry::url("http://*"), ScopeEntry::url("https://*")}));
  for (const AccessScope* s : {open_path, fs, opener}) EXPECT_TRUE(s->deny.empty());
  // An id without a scope gives a null pointer, not an empty scope.
  EXPECT_EQ(t.command_scope(2), nullptr);
}

TEST(PermissionTable, ResolvingFailsOnBadPatternsAndUnknownScopes) {
  EXPECT_FALSE(PermissionTable::resolve(granted_permissions(), {""}, command_scopes(), global_scopes()).ok());
  EXPECT_FALSE(PermissionTable::resolve(granted_permissions(), {"ma\nin"}, command_scopes(), global_scopes()).ok());
  // With no command scopes passed in, scope 1 of the open_path grant refers to nothing, so
  // resolving fails as a whole.
  EXPECT_FALSE(PermissionTable::resolve(granted_permissions(), {"main"}, {}, global_scopes()).ok());
}

TEST(LabelPatterns, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
      {"m*", "main", true},     {"*", "", true},         {"m?in", "main", true},   {"m?in", "min", false},
      {"*n", "main", true},     {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
  };
  // Matching is case-sensitive and covers the whole label. "*" takes any run, even an empty one,
  // while "?" takes exactly one character, so "m?in" fails on "min". In "aXbYc" the two stars take
  // "X" and "Y"; "aXbY" fails for want of the final "c".
  for (const auto& c : cases) EXPECT_EQ(label_pattern_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

}  // namespace
}  // namespace tarnwell::config
