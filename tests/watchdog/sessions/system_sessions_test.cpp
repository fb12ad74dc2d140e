/*
 * Runs the engine's default session and process lookups on the real machine, so only outcomes true
 * on any host are checked: no error, nothing found for a made-up name, and never the test binary
 * itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/logging_context.h"
#include "engine/system.h"
#include "log_capture.h"

namespace watchdog::testing {
namespace {

// The engine's defaults reach this machine. It may have no desktop session, so
// only the absence of an error is certain.
TEST(SystemSessions, ListsThisMachinesSessionsWithoutError) {
  auto sessions = findActiveSessions();
  ASSERT_TRUE(sessions.Ok()) << sessions.Err().Text();
}

TEST(SystemProcesses, FindsNoProcessUnderANameNoneHas) {
  LogCapture log;
  auto processes = findProcessesByName(logging::InjectContext(Context(), log.logger()), "no-such-tray-name",
                                       "/nonexistent/no-such-tray-name");
  ASSERT_TRUE(processes.Ok()) << processes.Err().Text();
  EXPECT_TRUE(processes.Value().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(SystemProcesses, NeverListsTheCallingProcessUnderItsOwnNameOrFile) {
  // The test's own executable path read from /proc/self/exe, so the search gets a name and file
  // that this process really has.
  const auto ownFile = std::filesystem::read_symlink("/proc/self/exe");
  LogCapture log;
  auto processes = findProcessesByName(logging::InjectContext(Context(), log.logger()),
                                       ownFile.filename().string(), ownFile.string());
  ASSERT_TRUE(processes.Ok()) << processes.Err().Text();
  for (const auto& process : processes.Value())
    EXPECT_NE(process->PID(), static_cast<std::uint32_t>(getpid()));
}

}  // namespace
}  // namespace watchdog::testing
