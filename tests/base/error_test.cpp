/*
 * Checks Error's two text forms and Result's value-or-error holding. text() and fmt formatting
 * give only the outermost message. long_form() adds a "Caused by:" section that indents a single
 * cause and numbers each link of a longer chain from zero.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace corvane {
namespace {

TEST(Error, TextIsTheOutermostMessage) {
  auto error = Error("failed to open registry key").caused_by(Error("no such file"));
  EXPECT_EQ(error.text(), "failed to open registry key");
  EXPECT_EQ(fmt::format("{}", error), "failed to open registry key");
}

struct LongFormCase {
  const char* name;
  Error error;
  const char* expected;
};

TEST(Error, LongFormListsCausesIndentedAndNumberedWhenSeveral) {
  const LongFormCase cases[] = {
      {"no cause", Error("top"), "top"},
      {"one cause", Error("top").caused_by(Error("root")), "top\n\nCaused by:\n    root"},
      {"a chain", Error("top").caused_by(Error("middle").caused_by(Error("root"))),
       "top\n\nCaused by:\n    0: middle\n    1: root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.long_form(), c.expected);
  }
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 42;
  Result<int> bad = Error("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "nope");
  // A default-constructed Result<void> counts as success without holding any value.
  Result<void> done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
}  // namespace corvane
