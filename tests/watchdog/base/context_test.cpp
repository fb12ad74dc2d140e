/*
 * Tests a cancellation context and its logging helper. A cancel function from WithCancel ends its
 * context and every descendant, but never an ancestor or a sibling. WaitUntil blocks until the
 * context is cancelled or a deadline passes. logging::FromContext returns the logger injected
 * nearest to a context, and falls back to a default that writes to standard error.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/logging_context.h"
#include "base/standard_error.h"
#include "log_capture.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;

// A value key separate from the logger's key, so WithValue layers can sit between a context and
// its logger without hiding it.
struct OtherKey {};

TEST(Context, CancellationReachesChildrenButNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());

  cancel_parent();
  EXPECT_TRUE(sibling.Done());
  EXPECT_TRUE(WithCancel(parent).first.Done()) << "a child of an ended context is born ended";
  cancel_parent();  // a second call changes nothing
  EXPECT_TRUE(parent.Done());
}

TEST(Context, WaitUntilReturnsWhenAnotherTaskCancels) {
  auto [parent, cancel] = WithCancel(Context());
  const Context child = parent.WithValue<OtherKey>(1);
  // The jthread joins when the test ends. The cancel call may land before or after WaitUntil
  // starts; either way the child, a value layer over the cancelled parent, has to return true long
  // before the hour is up.
  std::jthread canceller([cancel = cancel] { cancel(); });
  EXPECT_TRUE(child.WaitUntil(std::chrono::steady_clock::now() + 1h));
}

TEST(Context, WaitUntilReturnsFalseAtTheDeadline) {
  // A fresh context can never be cancelled, so this returns only at its deadline, about a
  // millisecond later.
  EXPECT_FALSE(Context().WaitUntil(std::chrono::steady_clock::now() + 1ms));
}

TEST(LoggingContext, FromContextFindsTheNearestLoggerElseTheDefault) {
  testing::LogCapture outer;
  testing::LogCapture inner;
  const Context with_outer = logging::InjectContext(Context(), outer.logger());
  const Context with_inner =
      logging::InjectContext(WithCancel(with_outer).first, inner.logger().WithGroup("g"));

  logging::FromContext(WithCancel(with_outer).first.WithValue<OtherKey>(3)).Info("to outer");
  logging::FromContext(with_inner).Info("to inner", {Attr("k", 1)});
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"INFO to outer"});
  EXPECT_EQ(inner.lines(), std::vector<std::string>{"INFO to inner g.k=1"});

  ::testing::internal::CaptureStderr();
  logging::FromContext(Context()).Info("to the default");
  // A value under the logger's own key that is not a logger is treated as absent, so the default
  // logger writes the line.
  logging::FromContext(Context().WithValue<logging::contextKey>(std::string("not a logger")))
      .Warn("also default");
  // Flushing first makes buffered standard-error writes reach the capture before it is read.
  FlushStandardError();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find(" INFO to the default\n"), std::string::npos) << stderr_text;
  EXPECT_NE(stderr_text.find(" WARN also default\n"), std::string::npos) << stderr_text;
}

}  // namespace
}  // namespace watchdog
