// The application context and the thread it is built on.
#include <gtest/gtest.h>
#include <pthread.h>

#include "config/app_context.h"
#include "config/generated_assets.h"
#include "context_thread.h"

namespace tarnwell::config {
namespace {

// Checks the application context that build_app_context makes from the generated page assets, and
// the helper thread it can be built on. Tests of a finished context get their own copy from
// built() and compare its fields with fixed values. The rest pin down how version strings parse,
// and how the thread helper reports back: once the thread has started, the outcome holds a result,
// good or failed, and if it could not start, an error text.
AppContext built() {
  auto ctx = build_app_context(AssetMap(generated::page_assets()));
  // ASSERT_TRUE would not compile here, as it returns without a value; EXPECT_TRUE still prints
  // the builder's error.
  EXPECT_TRUE(ctx.ok()) << (ctx.ok() ? "" : ctx.error());
  return std::move(ctx).value();
}

TEST(AppContext, ProductInformation) {
  AppContext c = built();
  EXPECT_EQ(c.config.product_name, "Tarnwell");
  EXPECT_EQ(c.config.version, "1.40.0");
  EXPECT_EQ(c.config.identifier, "com.vennacor.tarnwell");
  EXPECT_EQ(c.product.name, "Tarnwell");
  // The outer parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(c.product.version, (SemVer{1, 40, 0, "", ""}));
  EXPECT_EQ(c.product.authors, "Vennacor LLC");
  EXPECT_TRUE(c.product.description.starts_with("Tarnwell - ")) << c.product.description;
  // A description of just the 11-character prefix would pass the check above, so this one asks for
  // text after it.
  EXPECT_GT(c.product.description.size(), std::string("Tarnwell - ").size());
  EXPECT_EQ(c.product.executable_name, "tarnwell_v1");
  EXPECT_FALSE(c.config.tray_icon);
  EXPECT_EQ(c.config.build.frontend_dist, "../dist");
  EXPECT_EQ(c.config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                              "icons/128x128@2x.png", "icons/icon.icns",
                                                              "icons/icon.ico"}));
}

TEST(AppContext, TheOneWindow) {
  AppContext c = built();
  // Stops the test before windows[0] could read an empty list.
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowSettings& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tarnwell");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.size, (Size{1280, 800}));
  EXPECT_EQ(w.min_size, (Size{900, 600}));
  EXPECT_EQ(w.max_size, std::nullopt);
  EXPECT_TRUE(w.create_at_start);
  EXPECT_TRUE(w.centered);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.shadow);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_FALSE(w.incognito);
  EXPECT_TRUE(w.file_drop);
  EXPECT_FALSE(w.transparent);
  EXPECT_TRUE(w.minimizable && w.maximizable && w.closable && w.visible && w.focused && w.focusable);
  EXPECT_FALSE(w.always_on_top || w.always_on_bottom || w.skip_taskbar || w.content_protected);
}

TEST(AppContext, SecurityAndScripts) {
  AppContext c = built();
  EXPECT_TRUE(c.config.security.host_global);
  EXPECT_EQ(c.config.security.content_security_policy, std::nullopt);
  EXPECT_FALSE(c.config.security.freeze_prototype);
  EXPECT_FALSE(c.config.security.isolation);
  std::vector<std::string> names;
  for (const auto& s : c.host_global_scripts) names.push_back(s.name);
  // Compares order as well as content; the check on host_global_scripts[0] below counts on
  // host-core.js coming first.
  EXPECT_EQ(names, (std::vector<std::string>{"host-core.js", "host-dialog.js", "host-fs.js", "host-opener.js"}));
  for (const auto& s : c.host_global_scripts) EXPECT_FALSE(s.source.empty()) << s.name;
  EXPECT_NE(c.host_global_scripts[0].source.find("__HOST__"), std::string::npos);
  // An exact count, so granting or removing a permission means changing this number too.
  EXPECT_EQ(c.permissions.grants().size(), 114u);
  EXPECT_NE(c.assets.find("/index.html"), nullptr);
}

TEST(AppContext, WindowIconIs16By16OpaqueRgba) {
  AppContext c = built();
  const auto& px = c.default_window_icon.rgba;
  // 16 x 16 pixels of 4 bytes each.
  EXPECT_EQ(px.size(), 1024u);
  // Alpha is the fourth byte of a pixel, so i runs 3, 7, 11 and so on, and i / 4 gives the pixel's
  // number.
  for (std::size_t i = 3; i < px.size(); i += 4) EXPECT_EQ(px[i], 0xff) << "pixel " << i / 4;
  // A navy field with a coloured block: corner and centre differ.
  EXPECT_EQ(px[0], 0x0b);
  EXPECT_EQ(px[2], 0x30);
  // Row 8, column 8: pixel 136, which starts at byte 544.
  std::size_t centre = (8 * 16 + 8) * 4;
  EXPECT_NE(px[centre], px[0]);
  // The block runs from blue on the left to red on the right.
  std::size_t left = (8 * 16 + 3) * 4, right = (8 * 16 + 12) * 4;
  // Both samples lie in row 8, at columns 3 and 12. Offset 0 is red and offset 2 is blue.
  EXPECT_GT(px[left + 2], px[left]);
  EXPECT_GT(px[right], px[right + 2]);
}

TEST(AppContext, WithoutThePageTheBuildFails) {
  auto ctx = build_app_context(AssetMap());
  EXPECT_FALSE(ctx.ok());
}

TEST(SemVer, Parsing) {
  EXPECT_EQ(parse_semver("1.40.0"), (SemVer{1, 40, 0, "", ""}));
  // Text after the hyphen lands in the fourth field and text after the plus sign in the fifth,
  // both without their mark.
  EXPECT_EQ(parse_semver("0.0.1-rc.1+b5"), (SemVer{0, 0, 1, "rc.1", "b5"}));
  // The last entry has a number above the 64-bit range, which must be refused and not wrap round.
  for (const char* bad : {"", "1", "1.40", "1.40.0.0", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "v1.2.3",
                          "1.2.3-a..b", " 1.2.3", "99999999999999999999.0.0"})
    EXPECT_EQ(parse_semver(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tarnwell::config

namespace tarnwell {
namespace {

TEST(ContextThread, RunsTheBuilderOnANamedThreadWithAn8MiBStack) {
  // The builder writes these locals by reference from another thread, so the helper must not
  // return before the builder is done.
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  auto outcome = build_on_context_thread(
      [&](config::AssetMap assets) {
        pthread_attr_t attr;
        // Reads the running thread's real attributes, which must be released with
        // pthread_attr_destroy.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        // pthread_t is opaque, so the ids are compared with pthread_equal.
        other_thread = !pthread_equal(caller, pthread_self());
        return config::build_app_context(std::move(assets));
      },
      config::AssetMap(generated::page_assets()));
  ASSERT_TRUE(outcome.started);
  ASSERT_TRUE(outcome.result && outcome.result->ok());
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  // Linux allows 15 characters and a terminator, and this name uses all 15.
  EXPECT_EQ(name, "gen-app-context");
}

TEST(ContextThread, AFailingOrThrowingBuilderIsAFailedBuild) {
  auto failing = build_on_context_thread(
      [](config::AssetMap) -> config::ContextResult { return std::string("no"); }, config::AssetMap());
  ASSERT_TRUE(failing.started);
  EXPECT_FALSE(failing.result->ok());
  // An exception that escaped the thread's function would end the whole process, so it has to come
  // back as a failed result.
  auto throwing = build_on_context_thread(
      [](config::AssetMap) -> config::ContextResult { throw std::bad_alloc(); }, config::AssetMap());
  ASSERT_TRUE(throwing.started);
  EXPECT_FALSE(throwing.result->ok());
}

TEST(ContextThread, AThreadThatCannotStartIsReportedWithTheSystemsError) {
  // A stack larger than the address space cannot be reserved.
  auto outcome = build_on_context_thread([](config::AssetMap) -> config::ContextResult { return std::string("x"); },
                                         config::AssetMap(), std::size_t{1} << 62);
  // The size asked for is 2^62 bytes, or 4 EiB.
  EXPECT_FALSE(outcome.started);
  EXPECT_FALSE(outcome.start_error.empty());
}

}  // namespace
}  // namespace tarnwell
