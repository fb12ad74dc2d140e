// fake-tray is what the watchdog's process tests start in place of the tray
// application: it must report faithfully how it was started.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_tray_record.h"
#include "temp_folder.h"

namespace watchdog::testing {
namespace {

TEST(FakeTray, RecordsHowItWasStartedAndRunsUntilKilled) {
  PrepareFakeTrayRecordFolder();
  TempFolder cwd;
  const std::string path = FakeTrayPath().string();
  std::string arg0 = path, arg1 = "--flag", env0 = "SystemRoot=/usr";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  char* envp[] = {env0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.path().c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);

  const auto record = WaitForFakeTrayRecord(pid);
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

}  // namespace
}  // namespace watchdog::testing
