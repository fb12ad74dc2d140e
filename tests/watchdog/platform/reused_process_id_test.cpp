/*
 * Checks that a handle to a tray that has ended and been reaped never acts on a later process
 * given the same ID. The test forces the kernel to reuse the ID, then expects Terminate, Owner,
 * ExecutablePath and HasEnded to treat the process as ended and the successor to be left
 * untouched.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "as_test_user.h"
#include "platform/process_launcher.h"

namespace watchdog::testing {
namespace {

// A child of the test that takes `pid` (the kernel hands out the ID after
// ns_last_pid next), or none when the kernel gave another one.
std::optional<pid_t> forkOnto(pid_t pid) {
  // Another fork may take the ID first, so up to 20 tries are made, each wrong child killed and
  // reaped.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::ofstream("/proc/sys/kernel/ns_last_pid") << (pid - 1);
    const pid_t child = fork();
    if (child == 0) {
      // The child waits for signals forever, holding the ID until killed.
      for (;;) pause();
    }
    if (child == pid) return child;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return std::nullopt;
}

using ReusedProcessIdTest = AsTestUser;

TEST_F(ReusedProcessIdTest, AHeldProcessThatEndedNeverReachesTheNewHolderOfItsID) {
  auto started = platform::StartAsUser(token(), tray().path(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  auto& tray_process = *started.Value();
  const auto pid = static_cast<pid_t>(tray_process.Pid());
  ASSERT_TRUE(tray().WaitForRecord(tray_process.Pid()));
  ASSERT_FALSE(tray_process.Terminate());
  ASSERT_TRUE(WaitUntilEnded(tray_process));  // reaped: the ID is free again

  const auto successor = forkOnto(pid);
  if (!successor) GTEST_SKIP() << "the kernel would not hand out process ID " << pid << " again";

  const auto terminated = tray_process.Terminate();
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->step, platform::TerminateStep::ended);
  EXPECT_TRUE(std::holds_alternative<platform::OwnerError>(tray_process.Owner()));
  EXPECT_FALSE(tray_process.ExecutablePath().Ok());
  auto ended = tray_process.HasEnded();
  ASSERT_TRUE(ended.Ok());
  EXPECT_TRUE(ended.Value());

  // waitpid gives 0 only while the successor is alive and unreaped, so a kill from Terminate would
  // show here.
  EXPECT_EQ(waitpid(*successor, nullptr, WNOHANG), 0) << "the new holder of the ID was touched";
  kill(*successor, SIGKILL);
  waitpid(*successor, nullptr, 0);
}

}  // namespace
}  // namespace watchdog::testing
