// How a page call finds its handler, and the refusals on the way.
#include <gtest/gtest.h>
#include "main_table.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "config/permissions.h"
#include "dispatch.h"
#include "shell/router.h"
#include "shell/worker_pool.h"

namespace tarnwell::shell {
namespace {

config::PermissionTable real_table() { return testing::main_window_table(); }

// A stand-in service that records what reached it.
struct Recorder {
  std::vector<std::string> seen;
  std::vector<std::optional<int>> scope_ids;
  Service service(const std::string& name, std::initializer_list<const char*> commands) {
    Service s;
    s.name = name;
    for (const char* c : commands) {
      s.commands.emplace(c, ServiceCommand{RunOn::main_thread, [this, c](const Call& call, Responder done) {
                                             seen.push_back(c);
                                             for (const auto* g : call.grants) scope_ids.push_back(g->scope_id);
                                             done(Reply::json(std::string("ran ") + c));
                                           }});
    }
    return s;
  }
};

struct Routed {
  int settled = 0;
  std::optional<CallResult> result;
  std::string text() const {
    return result->ok() ? result->value().value.get<std::string>() : refusal_text(result->error());
  }
};

Routed route(const Router& r, const std::string& command, CallOrigin origin = {"main", "main", true},
             nlohmann::json args = nlohmann::json::object()) {
  Call call;
  call.command = command;
  call.origin = std::move(origin);
  call.args = std::move(args);
  Routed out;
  r.handle(std::move(call), [&](CallResult res) {
    ++out.settled;
    out.result.emplace(std::move(res));
  });
  return out;
}

class Routing : public ::testing::Test {
 protected:
  config::PermissionTable table = real_table();
  Recorder rec;
  InlineExecutor exec;
  Router router{table,
                {rec.service("fs", {"write_file", "read_text_file", "read_file"}),
                 rec.service("opener", {"open_path"}), rec.service("dialog", {"save", "confirm"})},
                &dispatch_command,
                exec};
};

struct RouteCase {
  const char* label;
  std::string command;
  std::string text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.label; }


class RoutingTable : public Routing, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTable, SettlesOnceWithTheExpectedText) {
  const RouteCase& c = GetParam();
  Routed out = route(router, c.command, {"main", "main", true}, {{"name", "Ann"}});
  EXPECT_EQ(out.settled, 1);
  EXPECT_EQ(out.text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingTable,
    ::testing::Values(
        // Granted and provided: the service runs.
        RouteCase{"granted_and_provided", "plugin:fs|write_file", "ran write_file"},
        // Not granted: refused before the service, even though it has the command.
        RouteCase{"read_file_not_granted", "plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL"},
        RouteCase{"confirm_not_granted", "plugin:dialog|confirm", "Command plugin:dialog|confirm not allowed by ACL"},
        RouteCase{"unknown_service", "plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
        RouteCase{"no_bar", "plugin:fs", "Command plugin:fs not allowed by ACL"},
        RouteCase{"case_matters_in_grants", "plugin:FS|write_file", "Command plugin:FS|write_file not allowed by ACL"},
        // Granted but the service lacks it, or there is no such service.
        RouteCase{"granted_not_provided", "plugin:fs|write", "Command write not found"},
        RouteCase{"granted_service_missing", "plugin:menu|new", "Command new not found"},
        RouteCase{"granted_service_missing_tray", "plugin:tray|set_title", "Command set_title not found"},
        // Application commands.
        RouteCase{"greet", "greet", "Hello, Ann! Tarnwell's host is listening."},
        RouteCase{"capitalised_greet", "Greet", "Command Greet not found"},
        RouteCase{"unknown_app_command", "launch_missiles", "Command launch_missiles not found"},
        RouteCase{"empty_name", "", "Command  not found"}),
    [](const auto& info) { return std::string(info.param.label); });

// The refusal a call can get before its body is read is the one handle()
// gives; everything else may go on to read it.
TEST_F(Routing, RefusalsKnownFromTheAddressAloneMatchTheRouting) {
  struct Row {
    std::string command;
    CallOrigin origin;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {"plugin:fs|read_file", {"main", "main", true}, "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:fs|write", {"main", "main", true}, "Command write not found"},
      {"plugin:fs|write_file", {"main", "main", false}, "Command plugin:fs|write_file not allowed by ACL"},
      {"greet", {"main", "main", false}, "Command greet not allowed by ACL"},
      {"plugin:fs|write_file", {"main", "main", true}, std::nullopt},
      {"greet", {"main", "main", true}, std::nullopt},
      {"launch_missiles", {"main", "main", true}, std::nullopt},  // the application's handler decides
  };
  for (const auto& row : rows) {
    Call call;
    call.command = row.command;
    call.origin = row.origin;
    auto pre = router.refusal_for(call);
    EXPECT_EQ(pre ? std::optional<std::string>(refusal_text(*pre)) : std::nullopt, row.refusal) << row.command;
    if (row.refusal) {
      EXPECT_EQ(route(router, row.command, row.origin).text(), *row.refusal);
    }
  }
  EXPECT_TRUE(rec.seen.empty());
}

// A command takes its arguments in one form: a body in the other (raw bytes
// to anything but a file write, a JSON object to a write) is refused from the
// address alone, before a byte of it is read, and the command never runs.
TEST_F(Routing, ABodyInAFormTheCommandDoesNotTakeIsRefusedUnread) {
  Recorder ran;
  Service fs = ran.service("fs", {"write_file", "read_dir"});
  fs.commands.at("write_file").body = BodyForm::raw;
  Router r{table, {std::move(fs)}, &dispatch_command, exec};
  struct Row {
    std::string command;
    BodyForm form;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {"greet", BodyForm::raw, "unexpected invoke body"},
      {"launch_missiles", BodyForm::raw, "unexpected invoke body"},
      {"plugin:fs|read_dir", BodyForm::raw, "unexpected invoke body"},
      {"plugin:fs|write_file", BodyForm::json, "unexpected invoke body"},
      // The grant is looked at first: a call that may not be sent at all
      // says so, whatever its body.
      {"plugin:fs|read_file", BodyForm::raw, "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:fs|write", BodyForm::raw, "Command write not found"},
      {"plugin:fs|write_file", BodyForm::raw, std::nullopt},
      {"plugin:fs|read_dir", BodyForm::json, std::nullopt},
      {"greet", BodyForm::json, std::nullopt},
  };
  for (const auto& row : rows) {
    Call call;
    call.command = row.command;
    call.origin = {"main", "main", true};
    call.form = row.form;
    auto pre = r.refusal_for(call);
    EXPECT_EQ(pre ? std::optional<std::string>(refusal_text(*pre)) : std::nullopt, row.refusal)
        << row.command << (row.form == BodyForm::raw ? " with raw bytes" : " with JSON");
    if (!row.refusal) continue;
    Routed out;
    r.handle(std::move(call), [&](CallResult res) {
      ++out.settled;
      out.result.emplace(std::move(res));
    });
    EXPECT_EQ(out.settled, 1);
    EXPECT_EQ(out.text(), *row.refusal) << row.command;
  }
  EXPECT_TRUE(ran.seen.empty());
}

TEST_F(Routing, RefusedCallsNeverReachTheService) {
  route(router, "plugin:fs|read_file");
  route(router, "plugin:dialog|confirm");
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(Routing, EveryCallFromElsewhereIsRefused) {
  const CallOrigin elsewhere[] = {
      {"main", "main", false},    // not the top frame on app://localhost
      {"other", "other", true},   // another window
      {"", "", true},
  };
  for (const auto& origin : elsewhere) {
    EXPECT_EQ(route(router, "plugin:fs|write_file", origin).text(), "Command plugin:fs|write_file not allowed by ACL");
    EXPECT_EQ(route(router, "plugin:dialog|save", origin).text(), "Command plugin:dialog|save not allowed by ACL");
  }
  // The application command has no grant to test, but a foreign page still
  // cannot send it.
  EXPECT_EQ(route(router, "greet", {"main", "main", false}).text(), "Command greet not allowed by ACL");
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(Routing, MatchingGrantsTravelWithTheCall) {
  route(router, "plugin:opener|open_path");
  ASSERT_EQ(rec.scope_ids.size(), 1u);
  EXPECT_EQ(rec.scope_ids[0], std::optional<int>(1));
}

// Worker commands run off the calling thread and reply through on_main.
class RecordingExecutor : public Executor {
 public:
  std::vector<std::function<void()>> main_jobs;
  std::thread::id worker_thread;
  void on_main(std::function<void()> fn) override { main_jobs.push_back(std::move(fn)); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    std::thread t([&] {
      worker_thread = std::this_thread::get_id();
      fn();
    });
    t.join();
    return std::nullopt;
  }
  void on_worker_at(Clock::time_point, std::function<void()> fn) override { on_worker(std::move(fn)); }
};

TEST(RoutingThreads, WorkerCommandsReplyThroughTheMainThread) {
  config::PermissionTable table = real_table();
  RecordingExecutor exec;
  std::thread::id ran_on;
  Service fs;
  fs.name = "fs";
  fs.commands.emplace("read_dir", ServiceCommand{RunOn::worker, [&](Call&, Responder done) {
                                                   ran_on = std::this_thread::get_id();
                                                   done(Reply::json(true));
                                                 }});
  Router router(table, {fs}, &dispatch_command, exec);
  int settled = 0;
  Call call;
  call.command = "plugin:fs|read_dir";
  call.origin = {"main", "main", true};
  router.handle(call, [&](CallResult) { ++settled; });
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(ran_on, exec.worker_thread);
  EXPECT_EQ(settled, 0) << "the reply must wait for the main thread";
  ASSERT_EQ(exec.main_jobs.size(), 1u);
  exec.main_jobs[0]();
  EXPECT_EQ(settled, 1);
}

// The application's executor, on a pool that can start no thread (the
// process is at its thread limit): a worker command is refused with a
// message that says why, on the calling thread, and the router takes the
// next call as before.
TEST(RoutingThreads, ACallWhoseWorkerCannotBeStartedIsRefusedWithWhy) {
  config::PermissionTable table = real_table();
  // What std::thread throws at the limit.
  const std::system_error at_limit(EAGAIN, std::generic_category());
  WorkerPool pool(4, [&](std::function<void()>) -> std::thread { throw at_limit; });
  PoolExecutor exec(pool);
  int ran = 0;
  Service fs;
  fs.name = "fs";
  fs.commands.emplace("read_dir", ServiceCommand{RunOn::worker, [&](Call&, Responder done) {
                                                   ++ran;
                                                   done(Reply::json(true));
                                                 }});
  Router router(table, {fs}, &dispatch_command, exec);
  for (int i = 0; i < 2; ++i) {
    Call call;
    call.command = "plugin:fs|read_dir";
    call.origin = {"main", "main", true};
    std::optional<CallResult> out;
    router.handle(call, [&](CallResult r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(out.has_value()) << "the call was never answered";
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(refusal_text(out->error()),
              std::string("no thread could be started for command plugin:fs|read_dir: ") + at_limit.what());
  }
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(pool.stop(WorkerPool::Clock::now() + std::chrono::seconds(5),
                        WorkerPool::Clock::now() + std::chrono::seconds(6), [] {}));
}

}  // namespace
}  // namespace tarnwell::shell
