// fake-tray is what the watchdog's process tests start in place of the tray
// application: it must report faithfully how it was started.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "fake_tray_record.h"
#include "temp_folder.h"

extern char** environ;

namespace watchdog::testing {
namespace {

// A tray of `tray` with the one argument `arg`; when `pid` is given, under
// that process ID (the kernel hands out the ID after ns_last_pid next), or
// none when the kernel gave another one.
std::optional<pid_t> spawnTray(const FakeTray& tray, std::string arg,
                               std::optional<pid_t> pid = std::nullopt) {
  std::string program = tray.path().string();
  char* argv[] = {program.data(), arg.data(), nullptr};
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (pid) std::ofstream("/proc/sys/kernel/ns_last_pid") << (*pid - 1);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return std::nullopt;
    if (!pid || child == *pid) return child;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return std::nullopt;
}

void endTray(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(FakeTray, RecordsHowItWasStartedAndRunsUntilKilled) {
  TempFolder cwd;
  const FakeTray tray(cwd.path() / "bin" / "fake-tray");
  const std::string path = tray.path().string();
  std::string arg0 = path, arg1 = "--flag", env0 = "SystemRoot=/usr";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  char* envp[] = {env0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.path().c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);

  const auto record = tray.WaitForRecord(static_cast<std::uint32_t>(pid));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still running after writing its record";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);

  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{"--flag"});
  EXPECT_EQ(record->env, std::vector<std::string>{"SystemRoot=/usr"});
  EXPECT_EQ(record->cwd, cwd.path().string());
  const std::string uid = std::to_string(getuid());
  EXPECT_EQ(record->uid, uid + "," + uid + "," + uid);
  EXPECT_FALSE(record->fds.empty());
}

// A tray killed before its record was read leaves the record behind, and
// process IDs come round: a later test's tray under the same ID must still
// read as itself.
TEST(FakeTray, ALaterTrayUnderAnEarlierOnesIDReadsAsItself) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: chooses the next process ID";
  pid_t pid = 0;
  {
    TempFolder earlierTest;
    const FakeTray earlier(earlierTest.path() / "fake-tray");
    const auto started = spawnTray(earlier, "--earlier");
    ASSERT_TRUE(started);
    pid = *started;
    const auto unread = earlier.RecordFile(static_cast<std::uint32_t>(pid));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(unread) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    endTray(pid);
    ASSERT_TRUE(std::filesystem::exists(unread)) << "the earlier tray wrote no record";
  }

  TempFolder laterTest;
  const FakeTray later(laterTest.path() / "fake-tray");
  const auto reused = spawnTray(later, "--later", pid);
  if (!reused) GTEST_SKIP() << "the kernel would not hand out process ID " << pid << " again";
  const auto record = later.WaitForRecord(static_cast<std::uint32_t>(pid));
  endTray(pid);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{"--later"});
}

}  // namespace
}  // namespace watchdog::testing
