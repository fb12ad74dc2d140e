#include "platform/display.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

// This process never opens a display, so GDK knows no screen.
TEST(Display, AnswersStandardResolutionWithoutAScreen) {
  EXPECT_EQ(make_system_display()->pixels_per_inch(), 96.0);
}

}  // namespace
}  // namespace corvane::platform
