// The watchdog built for tests, run from a console as root: a test user's
// session gets the stand-in tray, which is restarted, stopped by the flag
// file, started again and stopped when the console's interrupt ends the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "child_process.h"
#include "e2e_settings.h"
#include "fake_tray_record.h"
#include "temp_folder.h"
#include "test_user.h"

namespace watchdog::testing {
namespace {

using namespace std::chrono_literals;

// The time a reaction may take beyond the pass that brings it.
constexpr auto kSlack = 900ms;
constexpr auto kWithinOnePass = e2e::kPass + kSlack;

// Running (not ended, not a zombie) processes named `name` of user `uid`.
std::vector<pid_t> runningTrays(const std::string& name, uid_t uid) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, comm, state, uids;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) comm = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("State:", 0) == 0) state = line.substr(line.find_first_not_of(" \t", 6), 1);
      if (line.rfind("Uid:", 0) == 0) uids = line.substr(line.find_first_not_of(" \t", 4));
    }
    if (comm == name && state != "Z" && state != "X" && uids.rfind(std::to_string(uid) + "\t", 0) == 0) {
      pids.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return pids;
}

// Polls until `done` holds, up to `limit`.
template <class Check>
bool waitUntil(Check done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The one running tray, once there is exactly one other than `previous`.
std::optional<pid_t> waitForTray(const std::string& name, uid_t uid, pid_t previous = 0) {
  std::optional<pid_t> found;
  waitUntil(
      [&] {
        const auto pids = runningTrays(name, uid);
        if (pids.size() == 1 && pids[0] != previous) found = pids[0];
        return found.has_value();
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kWithinOnePass));
  return found;
}

bool waitForNoTray(const std::string& name, uid_t uid) {
  return waitUntil([&] { return runningTrays(name, uid).empty(); },
                   std::chrono::duration_cast<std::chrono::milliseconds>(kWithinOnePass));
}

TEST(ConsoleRun, KeepsOneTrayForTheSessionFollowsTheFlagAndStopsOnInterrupt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  PrepareFakeTrayRecordFolder();
  TestUser user;
  TempFolder programFiles;
  std::filesystem::permissions(programFiles.path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  // A name of this test's own, so that no other tray on the machine is taken for it.
  const std::string trayName = "wde2e" + std::to_string(getpid());
  const auto velmora = programFiles.path() / "Velmora";
  std::filesystem::create_directories(velmora);
  std::filesystem::copy_file(FakeTrayPath(), velmora / trayName);
  const auto flag = velmora / "corvane-ui-disable";
  TempFolder registry;
  registry.Write(R"(SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType)", "sz:Client\n");

  ChildProcess::Options options;
  options.args = {"--tray-path", (velmora / trayName).string()};
  options.env = {"PATH=/usr/bin:/bin", "PROGRAMFILES=" + programFiles.path().string(),
                 std::string(e2e::kSessionUserVariable) + "=" + user.name(),
                 std::string(e2e::kRegistryVariable) + "=" + registry.path().string()};
  ChildProcess watchdog(WATCHDOG_E2E_PATH, options);
  const auto log = [&watchdog] {
    watchdog.WaitForError("\x01", 100ms);  // collects what is there
    return watchdog.err();
  };

  const auto first = waitForTray(trayName, user.uid());
  ASSERT_TRUE(first) << "no tray started within one pass\n" << log();
  const auto record = WaitForFakeTrayRecord(*first);
  ASSERT_TRUE(record);
  const std::string uid = std::to_string(user.uid());
  EXPECT_EQ(record->uid, uid + "," + uid + "," + uid);
  EXPECT_NE(std::find(record->env.begin(), record->env.end(), "SystemRoot="), record->env.end());

  ASSERT_EQ(kill(*first, SIGKILL), 0);
  const auto second = waitForTray(trayName, user.uid(), *first);
  ASSERT_TRUE(second) << "the killed tray was not restarted within one pass\n" << log();

  std::ofstream(flag).put('\n');
  ASSERT_TRUE(waitForNoTray(trayName, user.uid())) << "the tray ran on with the flag file\n" << log();
  std::this_thread::sleep_for(e2e::kPass);
  EXPECT_TRUE(runningTrays(trayName, user.uid()).empty()) << "a tray started while disabled";

  std::filesystem::remove(flag);
  const auto third = waitForTray(trayName, user.uid());
  ASSERT_TRUE(third) << "no tray started within one pass of the flag's removal\n" << log();

  watchdog.Signal(SIGINT);
  EXPECT_EQ(watchdog.Wait(), 0) << watchdog.err();
  EXPECT_TRUE(runningTrays(trayName, user.uid()).empty()) << "the tray outlived the watchdog";
  EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos)
      << watchdog.err();
}

}  // namespace
}  // namespace watchdog::testing
