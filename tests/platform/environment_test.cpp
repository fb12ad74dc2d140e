/*
 * Checks that system_environment().get returns set values as they are, empty ones included, and
 * treats unset variables and values that are not valid UTF-8 alike as nullopt.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane::platform {
namespace {

TEST(SystemEnvironment, InvalidUtf8CountsAsUnset) {
  setenv("CORVANE_TEST_VALID", "warn,tessary_lib=trace", 1);
  setenv("CORVANE_TEST_EMPTY", "", 1);
  // The byte 0xff never occurs in valid UTF-8.
  setenv("CORVANE_TEST_INVALID", "info\xff", 1);
  unsetenv("CORVANE_TEST_UNSET");
  const auto& environment = system_environment();
  EXPECT_EQ(environment.get("CORVANE_TEST_VALID"), "warn,tessary_lib=trace");
  EXPECT_EQ(environment.get("CORVANE_TEST_EMPTY"), "");
  EXPECT_EQ(environment.get("CORVANE_TEST_INVALID"), std::nullopt);
  EXPECT_EQ(environment.get("CORVANE_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
