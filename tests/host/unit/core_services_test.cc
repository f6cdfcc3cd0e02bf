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

// Sends commands through a Router to the dialog, file, path, app and window services, with fakes
// in place of real dialogs and a real window. A fake dialog records what it was asked and parks
// its answer in pending, so a test can look at the state while the dialog is open and then run
// pending to settle the call. The dialog and file services share one RuntimeScope: a pick widens
// it, and a write afterwards shows what was let in. A table of cases then plays series of dialogs
// to check the folder each one starts from.
struct FakeDialogs : DialogBackend {
  std::optional<std::string> save_answer;
  std::vector<std::string> open_answer;
  // Save and open dialogs both add here, in the order they were asked; messages do not.
  std::vector<FileDialogOptions> asked;
  std::vector<std::string> messages;
  // The answer comes later, as a real dialog's does.
  std::function<void()> pending;
  // Set: the dialog closes unanswered with this refusal, as when its page ends.
  std::optional<CallError> refusal;
  void save(const FileDialogOptions& o, std::function<void(SaveAnswer)> done) override {
    asked.push_back(o);
    // The answer is read when pending runs, not when the dialog is asked for, so a test may still
    // set it after sending the call. A refusal goes before any answer that is set.
    pending = [this, done] { refusal ? done(*refusal) : done(save_answer); };
  }
  void open(const FileDialogOptions& o, std::function<void(OpenAnswer)> done) override {
    asked.push_back(o);
    pending = [this, done] { refusal ? done(*refusal) : done(open_answer); };
  }
  void message(const std::string& text, const std::optional<std::string>&,
               std::function<void(std::optional<CallError>)> done) override {
    messages.push_back(text);
    // A message has no pick to report: nullopt means it was closed in the normal way.
    pending = [this, done] { done(refusal); };
  }
};

// Keeps the window's state as plain flags. is_maximized reads what maximize and unmaximize wrote,
// so a toggle can be followed through several calls. It starts out maximized; the getters with
// fixed values never change.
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

// Wires the five services to one router over a temporary tree. The services are given pointers to
// the members above router, so router stays declared last: members are destroyed in reverse order,
// and it goes before what its services point to.
class Services : public ::testing::Test {
 protected:
  testing::TempTree tree;
  UserFolders folders;
  RuntimeScope runtime;
  FakeDialogs dialogs;
  FakeWindow window;
  config::ProductInfo product{"Tarnwell", {1, 40, 0, "", ""}, "1.40.0", "Vennacor LLC", "", "tarnwell_v1"};
  config::PermissionTable table = testing::main_window_table();
  // now() and write() read the result as soon as handle returns, so they count on work given to
  // this executor being finished by then.
  InlineExecutor exec;
  std::unique_ptr<Router> router;

  void SetUp() override {
    // The folder has to be on the disk, not just configured: the dialog service passes over a
    // Documents folder that is missing.
    tree.dir("home/Documents");
    folders.home = tree.path("home");
    folders.document = tree.path("home/Documents");
    // One of the two data paths given to the path service ends in a slash and the other does not;
    // PathsAndAppInformation expects both back without it.
    std::vector<Service> services{
        make_dialog_service(&dialogs, &runtime, &folders),
        make_fs_service({&table, &folders, &runtime}),
        make_path_service({tree.path("home/.local/share/com.vennacor.tarnwell/"),
                           tree.path("home/.local/share/com.vennacor.tarnwell")}),
        make_app_service(product, "com.vennacor.tarnwell"),
        make_window_service([this](std::string_view label) -> WindowControl* {
          // A null pointer is how the service learns that no window has this label, which it
          // reports as "window not found".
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
    // Clears the result of an earlier call, which could otherwise pass for the reply to this one.
    slot->reset();
    // The callback keeps the slot's address, so the slot must live until the call has settled,
    // which for a dialog is when pending runs.
    router->handle(std::move(c), [slot](CallResult r) { slot->emplace(std::move(r)); });
    // A copy of the slot as it is now. A reply that comes later shows up only in the caller's
    // slot, so dialog tests look there.
    return *slot;
  }
  // For calls that settle before handle returns. A dialog that really opens needs send() and then
  // dialogs.pending().
  CallResult now(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    std::optional<CallResult> slot;
    send(cmd, std::move(args), &slot);
    EXPECT_TRUE(slot.has_value()) << cmd << " did not settle";
    return std::move(*slot);
  }
  // Puts both outcomes into one string to compare: a value as JSON, so a string keeps its quotes
  // and an empty reply reads null, and a refusal as its bare text.
  static std::string text(const CallResult& r) { return r.ok() ? r.value().value.dump() : refusal_text(r.error()); }
  // Probes the scope by writing to the path for real. "null" means the write was let through; a
  // path outside the scope gives "forbidden path: " and the path. An existing file at an allowed
  // path is overwritten.
  std::string write(const std::string& path) {
    Call c;
    c.command = "plugin:fs|write_file";
    c.origin = {"main", "main", true};
    // The content travels as a raw body and the path in a header, not as JSON arguments.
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
  // With the folder in place, the refusal below can only be about permission and not about a
  // missing folder.
  tree.dir("elsewhere");
  // The same write succeeds at the end, so the pick in between is what makes the difference.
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
  // The proposed name, in Documents: never the host's working folder.
  EXPECT_EQ(dialogs.asked[0].default_path, std::optional<std::string>(tree.path("home/Documents/Tarnwell_Project.trnwl")));
  ASSERT_EQ(dialogs.asked[0].filters.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].filters[1].extensions, std::vector<std::string>{"json"});
  // The user's answer arrives here. By the time the page has its reply the path must be writable,
  // since a page may write to it straight away.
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
  // The null reply does not show on its own that nothing was let in, so the scope itself is
  // checked.
  EXPECT_TRUE(runtime.snapshot().allow.empty());
  // An open dialog reports a cancel as an empty list, where a save dialog gives nullopt; the page
  // must get null for both.
  dialogs.open_answer = {};
  send("plugin:dialog|open", {{"options", {{"directory", true}}}}, &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), "null");
  EXPECT_TRUE(runtime.snapshot().allow.empty());
}

// A dialog that closes unanswered because its page ended still settles its
// call, with the refusal, and lets nothing in; the next dialog answers again.
TEST_F(Services, ADialogClosedWithItsPageIsRefusedAndAddsNothing) {
  tree.file("picked/p.trnwl");
  const std::string picked = tree.path("picked/p.trnwl");
  // The rows cover a save, a file pick, a folder pick and a message, as each hands its answer back
  // in its own form.
  const std::vector<std::pair<std::string, nlohmann::json>> calls = {
      {"plugin:dialog|save", {{"options", nlohmann::json::object()}}},
      {"plugin:dialog|open", {{"options", {{"multiple", false}}}}},
      {"plugin:dialog|open", {{"options", {{"directory", true}}}}},
      {"plugin:dialog|message", {{"message", "Saved"}}},
  };
  for (const auto& [command, args] : calls) {
    // Two rows share the open command, so the trace needs the arguments to tell them apart.
    SCOPED_TRACE(command + " " + args.dump());
    // The fake holds a good pick even though it will refuse. If a service took the pick in spite
    // of the refusal, the scope check below would show it.
    dialogs.save_answer = picked;
    dialogs.open_answer = {picked};
    dialogs.refusal = errors::dialog_failed("the page that opened it has ended");
    std::optional<CallResult> slot;
    send(command, args, &slot);
    EXPECT_FALSE(slot.has_value());
    dialogs.pending();
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(text(*slot), "dialog failed: the page that opened it has ended");
    EXPECT_TRUE(runtime.snapshot().allow.empty());
    EXPECT_EQ(write(picked), "forbidden path: " + picked);
  }
  // save_answer still holds the pick from the loop, so lifting the refusal is enough for the next
  // dialog to answer.
  dialogs.refusal.reset();
  std::optional<CallResult> slot;
  send("plugin:dialog|save", {{"options", nlohmann::json::object()}}, &slot);
  dialogs.pending();
  EXPECT_EQ(text(*slot), nlohmann::json(picked).dump());
  EXPECT_EQ(write(picked), "null");
}

TEST_F(Services, AFolderPickAllowsItsDirectEntriesOnly) {
  tree.file("kiln-data/a.csv");
  // This file exists too, so the refusal at the end comes from its depth: kiln-data/a.csv is one
  // level below the pick and kiln-data/sub/b.csv is two.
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
  // A file pick does not open up its folder, unlike a folder pick, which would have allowed
  // q.trnwl beside it.
  EXPECT_EQ(write(tree.path("picked/q.trnwl")), "forbidden path: " + tree.path("picked/q.trnwl"));
}

// ---- where a dialog opens ---------------------------------------------
// The page proposes only a file name, or nothing; GTK would then open the
// dialog in the process's working folder, wherever the host was started.
// The service hands the backend a folder instead. Paths here that start with
// "/" are inside the test's tree; a bare name is sent as it is.

enum class Dialog { save, open, folder };

// One dialog in a case. The steps run in order against the same service, so a folder remembered
// from one step's pick is there for the next.
struct DialogStep {
  Dialog dialog;
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // what the page proposes
  std::optional<std::string> expected;      // what the backend is asked to start from
  std::optional<std::string> answer;        // the user's pick; nullopt cancels
  // Last and with a default, so rows that take nothing away can leave it out.
  std::optional<std::string> removed_first = std::nullopt;  // a folder taken away before the step
};

// The user's folders as the case has them.
enum class Folders {
  documents_and_downloads,
  downloads_only,            // no Documents entry in the user's settings
  // Downloads is there in this setup, so the fallback can be seen to stop at it and not go on to
  // the home folder.
  documents_not_on_disk,     // configured, but no such folder
  neither,                   // only the home folder
};

// Each case starts with a new tree and a new service, so nothing remembered passes from one case
// to another. The story names the case when a check fails.
struct FolderCase {
  const char* story;
  Folders folders;
  std::vector<DialogStep> steps;
};

// Stands for a missing title, a missing proposal or a cancel, depending on its column.
const std::optional<std::string> kNone = std::nullopt;
// The titles do more than label the dialogs: together with the command they tell one kind from
// another, and each kind remembers its own folder.
const std::optional<std::string> kCsv = "Save CSV Export";
const std::optional<std::string> kPng = "Save PNG Export";
const std::optional<std::string> kLayerPdf = "Save PDF Export";
const std::optional<std::string> kReportPdf = "Save PDF Report";
const std::optional<std::string> kLog = "Save Debug Log";
const std::optional<std::string> kProject = "Save Tarnwell Project";
const std::optional<std::string> kOpenProject = "Open Tarnwell Project";
const std::optional<std::string> kBulkFolder = "Select folder of CSV files";

// A row reads: dialog, title, proposal, expected start, pick. Take the case "after a pick": a CSV
// save starts in /home/Documents and the user picks "/exports/kiln 1.csv", so the next CSV save is
// proposed as /exports/Tarnwell_Export.csv. A PNG save, an open dialog with the CSV title and a
// save without a title all still start in Documents. A proposal that holds a slash, even the
// relative "sub/a.csv", is passed on unchanged.
const std::vector<FolderCase> kFolderCases = {
    {"a bare name opens in Documents, with the name proposed",
     Folders::documents_and_downloads,
     {{Dialog::save, kLayerPdf, "Tarnwell_Layer_2.pdf", "/home/Documents/Tarnwell_Layer_2.pdf", kNone},
      {Dialog::save, kProject, "Tarnwell_Project.trnwl", "/home/Documents/Tarnwell_Project.trnwl", kNone}}},
    {"no proposal at all opens in Documents itself, for every command",
     Folders::documents_and_downloads,
     {{Dialog::save, kLog, kNone, "/home/Documents", kNone},
      {Dialog::save, kCsv, "", "/home/Documents", kNone},
      {Dialog::open, kOpenProject, kNone, "/home/Documents", kNone},
      {Dialog::open, kNone, kNone, "/home/Documents", kNone},
      {Dialog::folder, kBulkFolder, kNone, "/home/Documents", kNone}}},
    {"without a Documents folder in the user's settings, Downloads",
     Folders::downloads_only,
     {{Dialog::save, kCsv, "Tarnwell_Export.csv", "/home/Downloads/Tarnwell_Export.csv", kNone},
      {Dialog::open, kOpenProject, kNone, "/home/Downloads", kNone}}},
    {"a Documents folder that is not on the disk counts as none",
     Folders::documents_not_on_disk,
     {{Dialog::save, kPng, "Tarnwell_View.png", "/home/Downloads/Tarnwell_View.png", kNone}}},
    {"with neither folder, the home folder",
     Folders::neither,
     {{Dialog::save, kPng, "Tarnwell_View.png", "/home/Tarnwell_View.png", kNone},
      {Dialog::folder, kBulkFolder, kNone, "/home", kNone}}},
    {"after a pick, the same kind opens in that folder and other kinds still in Documents",
     Folders::documents_and_downloads,
     {{Dialog::save, kCsv, "Tarnwell_Export.csv", "/home/Documents/Tarnwell_Export.csv", "/exports/kiln 1.csv"},
      {Dialog::save, kCsv, "Tarnwell_Export.csv", "/exports/Tarnwell_Export.csv", kNone},
      {Dialog::save, kPng, "Tarnwell_View.png", "/home/Documents/Tarnwell_View.png", kNone},
      {Dialog::open, kCsv, kNone, "/home/Documents", kNone},
      {Dialog::save, kNone, "Tarnwell_Export.csv", "/home/Documents/Tarnwell_Export.csv", kNone},
      {Dialog::save, kCsv, kNone, "/exports", kNone}}},
    {"the last pick of a kind wins",
     Folders::documents_and_downloads,
     {{Dialog::save, kReportPdf, "r.pdf", "/home/Documents/r.pdf", "/first/r.pdf"},
      {Dialog::save, kReportPdf, "r.pdf", "/first/r.pdf", "/second/deeper/r.pdf"},
      {Dialog::save, kReportPdf, "r.pdf", "/second/deeper/r.pdf", kNone}}},
    {"an open dialog remembers the file's folder, a folder pick the folder itself",
     Folders::documents_and_downloads,
     {{Dialog::open, kOpenProject, kNone, "/home/Documents", "/projects/kiln.trnwl"},
      {Dialog::open, kOpenProject, kNone, "/projects", kNone},
      {Dialog::folder, kBulkFolder, kNone, "/home/Documents", "/kiln-data/week 12"},
      {Dialog::folder, kBulkFolder, kNone, "/kiln-data/week 12", kNone},
      {Dialog::save, kProject, "p.trnwl", "/home/Documents/p.trnwl", kNone},
      {Dialog::open, kNone, kNone, "/home/Documents", kNone}}},
    {"a full path proposed is passed through, before and after a pick of its kind",
     Folders::documents_and_downloads,
     {{Dialog::folder, kBulkFolder, "/kiln-data", "/kiln-data", "/kiln-data/week 12"},
      {Dialog::folder, kBulkFolder, "/kiln-data", "/kiln-data", kNone},
      {Dialog::save, kCsv, "/exports/a.csv", "/exports/a.csv", kNone},
      {Dialog::save, kCsv, "sub/a.csv", "sub/a.csv", kNone}}},
    {"a cancelled dialog remembers nothing",
     Folders::documents_and_downloads,
     {{Dialog::save, kReportPdf, "r.pdf", "/home/Documents/r.pdf", kNone},
      {Dialog::save, kReportPdf, "r.pdf", "/home/Documents/r.pdf", kNone},
      {Dialog::folder, kBulkFolder, kNone, "/home/Documents", kNone},
      {Dialog::folder, kBulkFolder, kNone, "/home/Documents", kNone}}},
    {"a remembered folder that has gone opens in Documents again",
     Folders::documents_and_downloads,
     {{Dialog::save, kPng, "v.png", "/home/Documents/v.png", "/gone/v.png"},
      {Dialog::save, kPng, "v.png", "/home/Documents/v.png", kNone, "/gone"}}},
};

// Each step sends the call, checks what the backend was asked, and only then gives the user's
// answer. That order matters: the starting folder may depend on earlier picks but not on the one
// about to be made.
TEST(DialogFolders, ADialogOpensWhereTheUserLastPickedItsKindElseInDocuments) {
  for (const auto& c : kFolderCases) {
    SCOPED_TRACE(c.story);
    testing::TempTree tree;
    tree.dir("home");
    UserFolders folders;
    folders.home = tree.path("home");
    if (c.folders != Folders::neither) folders.download = tree.dir("home/Downloads");
    if (c.folders == Folders::documents_and_downloads) folders.document = tree.dir("home/Documents");
    // tree.path only names the folder where tree.dir also makes it, which leaves Documents
    // configured but absent.
    if (c.folders == Folders::documents_not_on_disk) folders.document = tree.path("home/Documents");
    RuntimeScope runtime;
    FakeDialogs dialogs;
    config::PermissionTable table = testing::main_window_table();
    InlineExecutor exec;
    std::vector<Service> services;
    services.push_back(make_dialog_service(&dialogs, &runtime, &folders));
    Router router(table, std::move(services), &dispatch_command, exec);
    // Maps "/exports/a.csv" to exports/a.csv inside the tree. A bare name, "sub/a.csv" and an
    // empty proposal go through as they are.
    auto in_tree = [&tree](const std::string& p) { return p.starts_with("/") ? tree.path(p.substr(1)) : p; };

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const DialogStep& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // Done before the call is sent, so the folder is already gone when the service chooses where
      // to start.
      if (step.removed_first) std::filesystem::remove_all(in_tree(*step.removed_first));
      nlohmann::json options = nlohmann::json::object();
      // A missing title or proposal is left out of the options altogether. That differs from an
      // empty proposal, which one row sends to show that it counts as none.
      if (step.title) options["title"] = *step.title;
      if (step.default_path) options["defaultPath"] = in_tree(*step.default_path);
      if (step.dialog == Dialog::folder) options["directory"] = true;
      Call call;
      // There is no separate command for folders: a folder pick is an open call with directory set
      // to true.
      call.command = step.dialog == Dialog::save ? "plugin:dialog|save" : "plugin:dialog|open";
      call.origin = {"main", "main", true};
      call.args = {{"options", options}};
      std::optional<CallResult> reply;
      router.handle(std::move(call), [&reply](CallResult r) { reply.emplace(std::move(r)); });
      // The backend must have been asked exactly once for each step so far; this also makes the
      // back() calls below valid.
      ASSERT_EQ(dialogs.asked.size(), i + 1);
      EXPECT_EQ(dialogs.asked.back().default_path, step.expected ? std::optional(in_tree(*step.expected)) : kNone);
      EXPECT_EQ(dialogs.asked.back().title, step.title);

      // The fake keeps its answers between steps. Without clearing them, a step meant as a cancel
      // would repeat the last pick.
      dialogs.save_answer.reset();
      dialogs.open_answer.clear();
      if (step.answer) {
        std::string picked = in_tree(*step.answer);
        if (step.dialog == Dialog::folder) {
          // The picked folder must exist, because a remembered folder that is not on the disk is
          // passed over at the next step.
          tree.dir(step.answer->substr(1));
        } else {
          // For a file it is the parent that gets remembered: a pick of /second/deeper/r.pdf needs
          // second/deeper on the disk. An open dialog also needs the file itself, while a save may
          // name a new one.
          tree.dir(std::filesystem::path(step.answer->substr(1)).parent_path().string());
          if (step.dialog == Dialog::open) tree.file(step.answer->substr(1));
        }
        // Both answers are set, since the fake reads only the one that belongs to the dialog it
        // was asked for.
        dialogs.save_answer = picked;
        dialogs.open_answer = {picked};
      }
      dialogs.pending();
      ASSERT_TRUE(reply.has_value());
      // The page gets the pick itself, whatever the dialog started from.
      ASSERT_TRUE(reply->ok()) << refusal_text(reply->error());
      // A default-constructed json is null, which is what a cancelled dialog replies.
      EXPECT_EQ(reply->value().value, step.answer ? nlohmann::json(in_tree(*step.answer)) : nlohmann::json());
    }
  }
}

TEST_F(Services, DialogOptionsOfTheWrongShapeAreRefused) {
  EXPECT_EQ(text(now("plugin:dialog|save", {{"options", "x"}})),
            "invalid args `options` for command `save`: expected an object");
  EXPECT_EQ(text(now("plugin:dialog|open", {{"options", {{"filters", {{{"name", "CSV"}}}}}}})),
            "invalid args `options` for command `open`: a filter needs a name and a list of extensions");
  // Options are checked before anything is shown, so neither call reached the backend.
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(Services, MessageShowsTheTextAndRepliesWhenClosed) {
  std::optional<CallResult> slot;
  send("plugin:dialog|message", {{"message", "Saved."}}, &slot);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Saved."});
  EXPECT_FALSE(slot.has_value());
  dialogs.pending();
  EXPECT_EQ(text(*slot), "null");
  // The missing text is refused at once with no dialog opened, so now() can be used here.
  EXPECT_EQ(text(now("plugin:dialog|message")),
            "invalid args `message` for command `message`: command message missing required key message");
}

TEST_F(Services, WindowCommands) {
  EXPECT_EQ(text(now("plugin:window|is_maximized", {{"label", "main"}})), "true");
  EXPECT_EQ(text(now("plugin:window|unmaximize", {{"label", "main"}})), "null");
  EXPECT_FALSE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|is_maximized", {{"label", "main"}})), "false");
  // No label is sent, yet the call reaches the main window, which is where it comes from. Two
  // toggles in a row cover both directions.
  EXPECT_EQ(text(now("plugin:window|internal_toggle_maximize")), "null");
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|internal_toggle_maximize")), "null");
  EXPECT_FALSE(window.maximized);
  // The second toggle left the window unmaximized, so this call has something to change.
  EXPECT_EQ(text(now("plugin:window|maximize", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(text(now("plugin:window|minimize", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(text(now("plugin:window|start_dragging")), "null");
  EXPECT_TRUE(window.dragging);
  EXPECT_EQ(text(now("plugin:window|is_decorated", {{"label", "main"}})), "false");
  // The JSON library writes object keys in alphabetical order, so height comes before width.
  EXPECT_EQ(text(now("plugin:window|inner_size", {{"label", "main"}})), R"({"height":800,"width":1280})");
  EXPECT_EQ(text(now("plugin:window|title", {{"label", "main"}})), "\"Tarnwell\"");
  EXPECT_EQ(text(now("plugin:window|close", {{"label", "main"}})), "null");
  EXPECT_TRUE(window.closed);
}

TEST_F(Services, WindowCommandsForAnotherLabelAreRefused) {
  EXPECT_EQ(text(now("plugin:window|close", {{"label", "other"}})), "window not found: other");
  // A label that is not a string is refused while the arguments are read, and that message names
  // `window` and not `close`.
  EXPECT_EQ(text(now("plugin:window|close", {{"label", 3}})),
            "invalid args `label` for command `window`: expected a window label");
  // Neither refused call may have closed the main window instead.
  EXPECT_FALSE(window.closed);
  // Granted, but not something this shell does.
  EXPECT_EQ(text(now("plugin:window|available_monitors")), "Command available_monitors not found");
}

TEST_F(Services, PathsAndAppInformation) {
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 2}})),
            nlohmann::json(tree.path("home/.local/share/com.vennacor.tarnwell")).dump());
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 1}})),
            nlohmann::json(tree.path("home/.local/share/com.vennacor.tarnwell")).dump());
  // 99 is a whole number but no known directory. The large values below are chosen to look valid
  // if cut to 32 bits: 4294967297 is 2^32 + 1 and would become 1, 4294967298 would become 2, and
  // -4294967295 would become 1. The error has to quote the number as it was sent.
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 99}})),
            "invalid args `directory` for command `resolve_directory`: unknown directory 99");
  // Never narrowed on the way: these are not 1 or 2.
  for (nlohmann::json big : {nlohmann::json(4294967297LL), nlohmann::json(4294967298ULL),
                             nlohmann::json(-4294967295LL), nlohmann::json(18446744073709551615ULL)})
    EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", big}})),
              "invalid args `directory` for command `resolve_directory`: unknown directory " + big.dump());
  // A fraction is refused with a message of its own and is not rounded down to directory 1.
  EXPECT_EQ(text(now("plugin:path|resolve_directory", {{"directory", 1.5}})),
            "invalid args `directory` for command `resolve_directory`: expected a directory number");
  EXPECT_EQ(text(now("plugin:path|resolve_directory")),
            "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
            "directory");
  EXPECT_EQ(text(now("plugin:app|name")), "\"Tarnwell\"");
  EXPECT_EQ(text(now("plugin:app|version")), "\"1.40.0\"");
  // The identifier is the string handed to make_app_service beside the product information, not a
  // part of it.
  EXPECT_EQ(text(now("plugin:app|identifier")), "\"com.vennacor.tarnwell\"");
  EXPECT_EQ(text(now("plugin:app|bundle_type")), "Command bundle_type not found");
}

}  // namespace
}  // namespace tarnwell::shell
