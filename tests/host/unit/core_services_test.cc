// The dialog, window, path and app services over stand-in backends.
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "dispatch.h"
#include "shell/core_services.h"
#include "shell/fs_service.h"
#include "shell/router.h"
#include "main_table.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

struct FakeDialogs : DialogBackend {
  std::optional<std::string> save_answer;
  std::vector<std::string> open_answer;
  std::vector<FileDialogOptions> asked;
  std::vector<std::string> messages;
  // The answer comes later, as a real dialog's does.
  std::function<void()> pending;
  void save(const FileDialogOptions& o, std::function<void(std::optional<std::string>)> done) override {
    asked.push_back(o);
    pending = [this, done] { done(save_answer); };
  }
  void open(const FileDialogOptions& o, std::function<void(std::vector<std::string>)> done) override {
    asked.push_back(o);
    pending = [this, done] { done(open_answer); };
  }
  void message(const std::string& text, const std::optional<std::string>&, std::function<void()> done) override {
    messages.push_back(text);
    pending = done;
  }
};

struct FakeWindow : WindowControl {
  bool maximized = true, minimized = false, closed = false, dragging = false;
  std::string label() const override { return "main"; }
  void minimize() override { minimized = true; }
  void maximize() override { maximized = true; }
  void unmaximize() override { maximized = false; }
  void close() override { closed = true; }
  void start_dragging() override { dragging = true; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_decorated() const override { return false; }
  bool is_resizable() const override { return true; }
  bool is_visible() const override { return true; }
  bool is_focused() const override { return true; }
  std::string title() const override { return "Tarnwell"; }
  PixelSize inner_size() const override { return {1280, 800}; }
  PixelSize outer_size() const override { return {1280, 800}; }
  Point outer_position() const override { return {320, 140}; }
  double scale_factor() const override { return 1.0; }
};

class Services : public ::testing::Test {
 protected:
  testing::TempTree tree;
  UserFolders folders;
  RuntimeScope runtime;
  FakeDialogs dialogs;
  FakeWindow window;
  config::ProductInfo product{"Tarnwell", {1, 40, 0, "", ""}, "1.40.0", "Vennacor LLC", "", "tarnwell_v1"};
  config::PermissionTable table = testing::main_window_table();
  InlineExecutor exec;
  std::unique_ptr<Router> router;

  void SetUp() override {
    tree.dir("home/Documents");
    folders.home = tree.path("home");
    folders.document = tree.path("home/Documents");
    std::vector<Service> services{
        make_dialog_service(&dialogs, &runtime),
        make_fs_service({&table, &folders, &runtime}),
        make_path_service({tree.path("home/.local/share/com.vennacor.tarnwell/"),
                           tree.path("home/.local/share/com.vennacor.tarnwell")}),
        make_app_service(product, "com.vennacor.tarnwell"),
        make_window_service([this](std::string_view label) -> WindowControl* {
          return label == "main" ? &window : nullptr;
        }),
    };
    router = std::make_unique<Router>(table, std::move(services), &dispatch_command, exec);
  }

  // Sends the call; returns the settled result, or nullopt while it is pending.
  std::optional<CallResult> send(const std::string& cmd, nlohmann::json args, std::optional<CallResult>* slot) {
    Call c;
    c.command = cmd;
    c.origin = {"main", "main", true};
    c.args = std::move(args);
    slot->reset();
    router->handle(std::move(c), [slot](CallResult r) { slot->emplace(std::move(r)); });
    return *slot;
  }
  CallResult now(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    std::optional<CallResult> slot;
    send(cmd, std::move(args), &slot);
    EXPECT_TRUE(slot.has_value()) << cmd << " did not settle";
    return std::move(*slot);
  }
  static std::string text(const CallResult& r) { return r.ok() ? r.value().value.dump() : refusal_text(r.error()); }
  std::string write(const std::string& path) {
    Call c;
    c.command = "plugin:fs|write_file";
    c.origin = {"main", "main", true};
    c.form = BodyForm::raw;
    c.body = std::string("bytes");
    c.path_header = path;  // no characters that need encoding in these paths
    std::string out;
    router->handle(std::move(c), [&](CallResult r) { out = text(r); });
    return out;
  }
};

TEST_F(Services, ASaveDialogRepliesLaterAndWidensTheScopeFirst) {
  std::string target = tree.path("elsewhere/project.trnwl");
  tree.dir("elsewhere");
  EXPECT_EQ(write(target), "forbidden path: " + target);
  dialogs.save_answer = target;
  std::optional<CallResult> slot;
  send("plugin:dialog|save",
       {{"options",
         {{"title", "Save Tarnwell Project"},
          {"defaultPath", "Tarnwell_Project.trnwl"},
          {"filters", {{{"name", "Tarnwell Project"}, {"extensions", {"trnwl"}}}, {{"name", "JSON"}, {"extensions", {"json"}}}}}}}},
       &slot);
  EXPECT_FALSE(slot.has_value()) << "the dialog is still open";
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, std::optional<std::string>("Save Tarnwell Project"));
  EXPECT_EQ(dialogs.asked[0].default_path, std::optional<std::string>("Tarnwell_Project.trnwl"));
  ASSERT_EQ(dialogs.asked[0].filters.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].filters[1].extensions, std::vector<std::string>{"json"});
  dialogs.pending();
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(text(*slot), nlohmann::json(target).dump());
  EXPECT_EQ(write(target), "null");
  // Only the picked file: its neighbour stays refused.
  EXPECT_EQ(write(tree.path("elsewhere/other.trnwl")), "forbidden path: " + tree.path("elsewhere/other.trnwl"));
}

TEST_F(Services, ACancelledDialogRepliesNullAndAddsNothing) {
  dialogs.save_answer = std::nullopt;
  std::optional<CallResult> slot;
  send("plugin:dialog|save", {{"options", nlohmann::json::object()}}, &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), "null");
  EXPECT_TRUE(runtime.snapshot().allow.empty());
  dialogs.open_answer = {};
  send("plugin:dialog|open", {{"options", {{"directory", true}}}}, &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), "null");
  EXPECT_TRUE(runtime.snapshot().allow.empty());
}

TEST_F(Services, AFolderPickAllowsItsDirectEntriesOnly) {
  tree.file("kiln-data/a.csv");
  tree.file("kiln-data/sub/b.csv");
  dialogs.open_answer = {tree.path("kiln-data")};
  std::optional<CallResult> slot;
  send("plugin:dialog|open", {{"options", {{"directory", true}, {"multiple", false}, {"title", "Select folder of CSV files"}}}},
       &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), nlohmann::json(tree.path("kiln-data")).dump());
  EXPECT_TRUE(dialogs.asked[0].directory);
  EXPECT_EQ(write(tree.path("kiln-data/a.csv")), "null");
  EXPECT_EQ(write(tree.path("kiln-data/sub/b.csv")), "forbidden path: " + tree.path("kiln-data/sub/b.csv"));
}

TEST_F(Services, AFilePickAllowsThatFile) {
  tree.file("picked/p.trnwl");
  dialogs.open_answer = {tree.path("picked/p.trnwl")};
  std::optional<CallResult> slot;
  send("plugin:dialog|open", {{"options", {{"multiple", false}}}}, &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), nlohmann::json(tree.path("picked/p.trnwl")).dump());
  EXPECT_EQ(write(tree.path("picked/p.trnwl")), "null");
  EXPECT_EQ(write(tree.path("picked/q.trnwl")), "forbidden path: " + tree.path("picked/q.trnwl"));
}

TEST_F(Services, DialogOptionsOfTheWrongShapeAreRefused) {
  EXPECT_EQ(text(now("plugin:dialog|save", {{"options", "x"}})),
            "invalid args `options` for command `save`: expected an object");
  EXPECT_EQ(text(now("plugin:dialog|open", {{"options", {{"filters", {{{"name", "CSV"}}}}}}})),
            "invalid args `options` for command `open`: a filter needs a name and a list of extensions");
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(Services, MessageShowsTheTextAndRepliesWhenClosed) {
  std::optional<CallResult> slot;
  send("plugin:dialog|message", {{"message", "Saved."}}, &slot);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Saved."});
  EXPECT_FALSE(slot.has_value());
  dialogs.pending();
  EXPECT_EQ(text(*slot), "null");
  EXPECT_EQ(text(now("plugin:dialog|message")),
            "invalid args `message` for command `message`: command message missing required key message");
}

TEST_F(Services, WindowCommands) {
  EXPECT_EQ(text(now("plugin:window|is_maximized", {{"label", "main"}})), "true");
  EXPECT_EQ(text(now("plugin:window|unmaximize", {{"label", "main"}})), "null");
  EXPECT_FALSE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|is_maximized", {{"label", "main"}})), "false");
  EXPECT_EQ(text(now("plugin:window|internal_toggle_maximize")), "null");
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|internal_toggle_maximize")), "null");
  EXPECT_FALSE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|maximize", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|minimize", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(text(now("plugin:window|start_dragging")), "null");
  EXPECT_TRUE(window.dragging);
  EXPECT_EQ(text(now("plugin:window|is_decorated", {{"label", "main"}})), "false");
  EXPECT_EQ(text(now("plugin:window|inner_size", {{"label", "main"}})), R"({"height":800,"width":1280})");
  EXPECT_EQ(text(now("plugin:window|title", {{"label", "main"}})), "\"Tarnwell\"");
  EXPECT_EQ(text(now("plugin:window|close", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.closed);
}

TEST_F(Services, WindowCommandsForAnotherLabelAreRefused) {
  EXPECT_EQ(text(now("plugin:window|close", {{"label", "other"}})), "window not found: other");
  EXPECT_EQ(text(now("plugin:window|close", {{"label", 3}})),
            "invalid args `label` for command `window`: expected a window label");
  EXPECT_FALSE(window.closed);
  // Granted, but not something this shell does.
  EXPECT_EQ(text(now("plugin:window|available_monitors")), "Command available_monitors not found");
}

TEST_F(Services, PathsAndAppInformation) {
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 2}})),
            nlohmann::json(tree.path("home/.local/share/com.vennacor.tarnwell")).dump());
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 1}})),
            nlohmann::json(tree.path("home/.local/share/com.vennacor.tarnwell")).dump());
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 99}})),
            "invalid args `directory` for command `resolve_directory`: unknown directory 99");
  // Never narrowed on the way: these are not 1 or 2.
  for (nlohmann::json big : {nlohmann::json(4294967297LL), nlohmann::json(4294967298ULL),
                             nlohmann::json(-4294967295LL), nlohmann::json(18446744073709551615ULL)})
    EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", big}})),
              "invalid args `directory` for command `resolve_directory`: unknown directory " + big.dump());
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 1.5}})),
            "invalid args `directory` for command `resolve_directory`: expected a directory number");
  EXPECT_EQ(text(now("plugin:path|resolve_directory")),
            "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
            "directory");
  EXPECT_EQ(text(now("plugin:app|name")), "\"Tarnwell\"");
  EXPECT_EQ(text(now("plugin:app|version")), "\"1.40.0\"");
  EXPECT_EQ(text(now("plugin:app|identifier")), "\"com.vennacor.tarnwell\"");
  EXPECT_EQ(text(now("plugin:app|bundle_type")), "Command bundle_type not found");
}

}  // namespace
}  // namespace tarnwell::shell
