/*
 * Checks the fixed application context that build_context returns: the single startup window's
 * settings, the security and plugin defaults, the package name and version, the generated window
 * icon and the injected page script. The thread tests run work on a thread given
 * kContextThreadStack, confirm that build_context_on_thread yields the same main window, and
 * expect an impossible stack size to come back as a non-ok result.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "config/context_thread.h"
#include "platform/stack_thread.h"

namespace corvane::config {
namespace {

TEST(AppContext, WindowMainHasTheConfiguredSettings) {
  const auto context = build_context();
  EXPECT_EQ(context.config.identifier, "com.velmora.tessary");
  // ASSERT rather than EXPECT, because front() on an empty windows list would be undefined
  // behaviour.
  ASSERT_EQ(context.config.windows.size(), 1U);
  const auto& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create_at_startup);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "tessary");
  EXPECT_EQ(main.inner_size, (LogicalSize{800, 600}));
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.shadow);
  EXPECT_TRUE(main.focus);
  EXPECT_TRUE(main.maximizable && main.minimizable && main.closable);
  EXPECT_FALSE(main.skip_taskbar || main.always_on_top || main.fullscreen || main.zoom_hotkeys_enabled);
  EXPECT_TRUE(context.config.global_page_api);
  EXPECT_FALSE(context.config.security.content_security_policy.has_value());
  EXPECT_FALSE(context.config.security.asset_protocol_enabled);
  EXPECT_TRUE(context.config.plugins.empty());
}

TEST(AppContext, PackageAndIconAreFixed) {
  const auto context = build_context();
  EXPECT_EQ(context.package.name, "tessary");
  EXPECT_EQ(context.package.version.text(), "0.0.0");
  EXPECT_EQ(context.default_window_icon.width, 256U);
  EXPECT_EQ(context.default_window_icon.height, 256U);
  // 256 × 256 pixels × 4 bytes = 262144, so the loop below reads the bytes as RGBA groups with
  // alpha at offset 3.
  ASSERT_EQ(context.default_window_icon.pixels.size(), 262144U);
  // One blue on a transparent ground: every pixel is either clear or that blue.
  const auto& pixels = context.default_window_icon.pixels;
  std::size_t painted = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 0) continue;
    ++painted;
    ASSERT_EQ(pixels[i], 0);
    ASSERT_EQ(pixels[i + 1], 156);
    ASSERT_EQ(pixels[i + 2], 201);
  }
  // Without this threshold, an icon that is all transparent would pass the per-pixel checks
  // without testing anything.
  EXPECT_GT(painted, 1000U);
  EXPECT_EQ(pixels[3], 0) << "the corner is transparent";
  ASSERT_EQ(context.page_scripts.size(), 1U);
  EXPECT_NE(context.page_scripts.front().find("shell"), std::string_view::npos);
}

TEST(SemanticVersion, ParsesOnlyPlainVersions) {
  EXPECT_EQ(parse_version("0.0.0"), (SemanticVersion{0, 0, 0}));
  EXPECT_EQ(parse_version("2.10.3"), (SemanticVersion{2, 10, 3}));
  for (const std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-rc1", "1.2.3+build", "a.b.c", "1..3"})
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

TEST(ContextThread, RunsWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto ran = platform::run_on_thread_with_stack(kContextThreadStack, "context-create", [&] {
    pthread_attr_t attributes;
    // pthread_getattr_np reads the attributes of the running thread, so the size checked is the
    // stack actually given, not only the one requested.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran.ok());
  // 8U * 1024 * 1024 = 8388608 bytes. GE allows the platform to round the stack up.
  EXPECT_GE(stack, 8U * 1024 * 1024);

  auto context = build_context_on_thread();
  ASSERT_TRUE(context.ok()) << context.error().long_form();
  EXPECT_EQ(context->config.windows.front().label, "main");
}

TEST(ContextThread, ReportsAThreadThatCannotStart) {
  // 2^62 bytes is far beyond any address space, so thread creation has to fail, and the test
  // expects that failure as a non-ok result.
  auto ran = platform::run_on_thread_with_stack(std::size_t{1} << 62, "too-big", [] {});
  EXPECT_FALSE(ran.ok());
}

}  // namespace
}  // namespace corvane::config
