#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace corvane {
namespace {

using testing::ChildOptions;
using testing::run_child;

// A bad directive lets the version query be told from a normal start without
// touching the user's log folder: only the normal start sets up logging.
const std::pair<std::string, std::string> kBadDirective{"CORVANE_LOG", "tessary_lib=bogus"};

struct ArgumentCase {
  std::vector<std::string> arguments;
  bool version;
};

TEST(Entry, OnlyAnExactFirstArgumentAsksForTheVersion) {
  const ArgumentCase cases[] = {
      {{"--version"}, true},
      {{"-v"}, true},
      {{"version"}, true},
      {{"--version", "--ignored", "x"}, true},
      {{}, false},
      {{"-V"}, false},
      {{"--Version"}, false},
      {{"VERSION"}, false},
      {{"--version "}, false},
      {{"--verbose"}, false},
      {{""}, false},
      {{"other", "version"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result =
        run_child(CORVANE_UI_PROGRAM, {.arguments = c.arguments, .environment = {kBadDirective}});
    if (c.version) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.standard_output, "Agent tray version: 2.0.0\n");
      EXPECT_EQ(result.standard_error, "");
    } else {
      EXPECT_EQ(result.status, 101);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(
          result.standard_error,
          "Failed to initialize logging: invalid filter directive \"tessary_lib=bogus\": \"bogus\" is not a "
          "level (trace, debug, info, warn, error or off)\n");
    }
  }
}

TEST(Entry, VersionQueryWithoutAConsoleSaysNothing) {
  const auto result =
      run_child(CORVANE_UI_PROGRAM,
                {.arguments = {"--version"}, .environment = {kBadDirective}, .close_standard_output = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

// The loader needs one spare descriptor; the runtime's reactor needs more.
TEST(Entry, RuntimeThatCannotBeBuiltIsFatal) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "asio's clean-up of a reactor that failed to build trips the vptr check";
#endif
  const auto result = run_child(CORVANE_UI_PROGRAM, {.arguments = {"--version"}, .open_file_limit = 4});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.standard_error.starts_with("Failed building the Runtime: ")) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
}

}  // namespace
}  // namespace corvane
