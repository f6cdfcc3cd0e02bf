// When the host turns the engine's accelerated compositing off: only where
// Mesa's software rasteriser renders (no GPU render node, or Mesa told to
// render in software), and never over the user's own choice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/software_gl.h"
#include "temp_tree.h"

namespace tarnwell::shell {
namespace {

// The one setting a case can expect; a case whose want is std::nullopt expects the environment to
// be left as it is.
const EnvSetting kCompositingOff{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};

TEST(SoftwareGl, CompositingGoesOffOnlyWhereTheSoftwareRasteriserRendersAndTheUserChoseNothing) {
  struct Case {
    std::string name;
    GlFacts facts;
    std::optional<EnvSetting> want;
  };
  // Each facts triple gives the render node, then LIBGL_ALWAYS_SOFTWARE, then the user's own
  // WEBKIT_DISABLE_COMPOSITING_MODE. Unset and empty differ: {true, "", nullopt} gets no setting
  // because an empty value does not turn software rendering on, while {true, "1", ""} gets none
  // because an empty user value still counts as a choice.
  const std::vector<Case> cases = {
      {"no render node", {false, std::nullopt, std::nullopt}, kCompositingOff},
      {"a render node", {true, std::nullopt, std::nullopt}, std::nullopt},
      {"a render node, Mesa told to render in software", {true, "1", std::nullopt}, kCompositingOff},
      {"a render node, software spelt true", {true, "TRUE", std::nullopt}, kCompositingOff},
      {"a render node, software spelt yes", {true, "Yes", std::nullopt}, kCompositingOff},
      {"a render node, software spelt y", {true, "y", std::nullopt}, kCompositingOff},
      {"a render node, software set to 0", {true, "0", std::nullopt}, std::nullopt},
      {"a render node, software set to false", {true, "false", std::nullopt}, std::nullopt},
      {"a render node, software set empty", {true, "", std::nullopt}, std::nullopt},
      {"a render node, software set to a word Mesa does not read as on",
       {true, "software", std::nullopt},
       std::nullopt},
      {"no render node, software set to 0: still the software rasteriser", {false, "0", std::nullopt}, kCompositingOff},
      {"no render node, the user kept compositing", {false, std::nullopt, "0"}, std::nullopt},
      {"no render node, the user turned it off already", {false, std::nullopt, "1"}, std::nullopt},
      {"software, the user set the variable empty", {true, "1", ""}, std::nullopt},
      {"a render node, the user turned it off", {true, std::nullopt, "1"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(software_gl_setting(c.facts), c.want) << c.name;
}

TEST(SoftwareGl, ARenderNodeIsAnEntryNamedRenderDInTheFolder) {
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    bool render_node;
  };
  const std::vector<Case> cases = {
      {"a render node", {"card0", "renderD128"}, true},
      {"only a display card", {"card0"}, false},
      {"a second render node only", {"renderD129"}, true},
      {"a name that only contains the word", {"by-path-renderD128"}, false},
      {"an empty folder", {}, false},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case, or renderD128 from the first would still be there for the card0
    // case.
    testing::TempTree tree;
    // Made even when the case has no entries, so that an empty folder is tested apart from the
    // missing one after the loop.
    tree.dir("dri");
    // These are ordinary files, not devices, so the cases that expect true show that the name
    // alone decides.
    for (const auto& e : c.entries) tree.file("dri/" + e);
    EXPECT_EQ(read_gl_facts(tree.path("dri")).render_node, c.render_node) << c.name;
  }
  testing::TempTree tree;
  // A missing folder must read as no render node, not as an error.
  EXPECT_FALSE(read_gl_facts(tree.path("no-such-folder")).render_node) << "no folder at all";
}

TEST(SoftwareGl, TheFactsComeFromTheEnvironmentAsSet) {
  testing::TempTree tree;
  tree.dir("dri");
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  // Both variables are cleared first, so that values inherited from whoever runs the tests cannot
  // reach this read.
  GlFacts none = read_gl_facts(tree.path("dri"));
  EXPECT_EQ(none.always_software, std::nullopt);
  EXPECT_EQ(none.user_choice, std::nullopt);

  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
  // The variables are cleared again before the checks, so the facts must keep their values after
  // the environment has lost them, and later tests in this process do not see them.
  GlFacts both = read_gl_facts(tree.path("dri"));
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  EXPECT_EQ(both.always_software, std::optional<std::string>("1"));
  // The "0" is kept as text and not read as unset: its presence is what makes it the user's
  // choice.
  EXPECT_EQ(both.user_choice, std::optional<std::string>("0"));
}

}  // namespace
}  // namespace tarnwell::shell
