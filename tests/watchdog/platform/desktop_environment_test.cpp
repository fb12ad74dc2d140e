#include "as_test_user.h"
#include "platform/desktop_environment_linux.h"
#include "platform/process_launcher.h"

namespace watchdog::testing {
namespace {

using platform::Environment;

struct DesktopCase {
  const char* name;
  std::string logind_display;
  Environment expected;
};

using DesktopEnvironmentTest = AsTestUser;

// No session of logind's holds the user's process here, so it is found as a
// process of the user outside the session; the user has no runtime folder.
TEST_F(DesktopEnvironmentTest, TakesTheDisplayAndItsAuthorityFromTheUsersProcesses) {
  auto environment = this->environment();
  environment["DISPLAY"] = ":77";
  environment["XAUTHORITY"] = "/run/user/x/.mutter-Xwaylandauth.ABC123";
  auto started = platform::StartAsUser(token(), tray().path(), {}, environment);
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  ASSERT_TRUE(tray().WaitForRecord(started.Value()->Pid()));

  const DesktopCase cases[] = {
      {"logind knows no display",
       "",
       {{"DISPLAY", ":77"}, {"XAUTHORITY", "/run/user/x/.mutter-Xwaylandauth.ABC123"}}},
      {"logind's display, which a process names",
       ":77",
       {{"DISPLAY", ":77"}, {"XAUTHORITY", "/run/user/x/.mutter-Xwaylandauth.ABC123"}}},
      {"logind's display, which no process names", ":78", {{"DISPLAY", ":78"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::FindDesktopEnvironment("no-such-session", user().uid(), c.logind_display),
              c.expected);
  }
  EXPECT_FALSE(started.Value()->Terminate());
}

TEST(QuerySessionToken, FailsForASessionThatDoesNotExist) {
  EXPECT_FALSE(platform::QuerySessionToken("no-such-session").Ok());
}

}  // namespace
}  // namespace watchdog::testing
