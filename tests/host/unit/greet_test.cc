// The application's own command.
#include <gtest/gtest.h>

#include "dispatch.h"

namespace tarnwell {
namespace {

using shell::Call;
using shell::CallResult;

// `result` is filled in the same step that sets `settled`, so a test that has seen `settled` true
// may dereference it.
struct Outcome {
  bool handled = false;
  bool settled = false;
  std::optional<CallResult> result;
};

Outcome run(const std::string& command, nlohmann::json args) {
  Call call;
  call.command = command;
  call.origin.local = true;
  call.args = std::move(args);
  Outcome out;
  // Captures `out` by reference, so the reply has to come before `run` returns; a later one would
  // write to a dead local. A second reply fails the test without stopping it, and its result
  // replaces the first.
  shell::Responder done = [&](CallResult r) {
    EXPECT_FALSE(out.settled) << "settled twice";
    out.settled = true;
    out.result.emplace(std::move(r));
  };
  out.handled = dispatch_command(call, done);
  return out;
}

struct GreetCase {
  const char* label;
  nlohmann::json args;
  // Picks what `text` is compared with: the reply's value when true, the error passed through
  // `refusal_text` when false.
  bool ok;
  std::string text;  // the reply or the refusal text
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GreetCase& c, std::ostream* os) { *os << c.label; }


class Greet : public ::testing::TestWithParam<GreetCase> {};

TEST_P(Greet, RepliesOrRefusesWithTheExactText) {
  const GreetCase& c = GetParam();
  Outcome out = run("greet", c.args);
  // These three are fatal because the lines below depend on them: an unsettled call has no
  // `result` to dereference, and a wrong `ok()` would read the side that is not there.
  ASSERT_TRUE(out.handled);
  ASSERT_TRUE(out.settled);
  ASSERT_EQ(out.result->ok(), c.ok);
  if (c.ok)
    EXPECT_EQ(out.result->value().value, c.text);
  else
    EXPECT_EQ(shell::refusal_text(out.result->error()), c.text);
}

// Labels become test names, so they must be unique and hold only letters, digits and underscores.
// The type refusals quote nlohmann's own exception text, so a change of its wording fails them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Greet,
    ::testing::Values(
        GreetCase{"three_letters", {{"name", "Ann"}}, true, "Hello, Ann! Tarnwell's host is listening."},
        GreetCase{"empty_name", {{"name", ""}}, true, "Hello, ! Tarnwell's host is listening."},
        GreetCase{"unicode_name", {{"name", "Zoë"}}, true, "Hello, Zoë! Tarnwell's host is listening."},
        GreetCase{"extra_arguments_ignored", {{"name", "Bo"}, {"other", 1}}, true,
                  "Hello, Bo! Tarnwell's host is listening."},
        GreetCase{"no_arguments", nlohmann::json::object(), false,
                  "invalid args `name` for command `greet`: command greet missing required key name"},
        GreetCase{"name_is_a_number", {{"name", 5}}, false,
                  "invalid args `name` for command `greet`: [json.exception.type_error.302] type must be string, "
                  "but is number"},
        GreetCase{"name_is_null", {{"name", nullptr}}, false,
                  "invalid args `name` for command `greet`: [json.exception.type_error.302] type must be string, "
                  "but is null"},
        GreetCase{"name_is_a_list", {{"name", {"a"}}}, false,
                  "invalid args `name` for command `greet`: [json.exception.type_error.302] type must be string, "
                  "but is array"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DispatchCommand, LeavesEveryOtherNameUnhandledAndUnsettled) {
  for (const char* name : {"Greet", "GREET", "greet ", "hello", "", "plugin:greet"}) {
    // The arguments are ones `greet` accepts, so only the name can decide: `greet ` differs by one
    // trailing space.
    Outcome out = run(name, {{"name", "Ann"}});
    EXPECT_FALSE(out.handled) << name;
    EXPECT_FALSE(out.settled) << name;
  }
}

}  // namespace
}  // namespace tarnwell
