/*
 * Tests findProcessesByName over a FakeProcessSystem. The snapshot lists pids; each pid is opened
 * and its executable path compared with the tray's, and only matches are returned, in snapshot
 * order. Processes that vanished, now run another program, are the watchdog itself, or whose path
 * can no longer be read are dropped without logging. A failed snapshot step becomes an error
 * naming that step, while a failure to close only logs. Every search reaps ended children once,
 * whether or not it succeeds.
 */
#include "sessions/find_processes_by_name.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace watchdog::testing {
namespace {

using platform::ProcessSnapshot;
using platform::SnapshotError;
using platform::SnapshotStep;

// A tray given only by its first member; the second is left empty.
const platform::TrayExecutable kTray{"corvane-ui", ""};

// A running process with the given pid, whose executable path defaults to the tray's own path.
std::shared_ptr<FakeProcessState> running(std::uint32_t pid,
                                          std::string executable = "/opt/Velmora/corvane-ui") {
  auto state = std::make_shared<FakeProcessState>();
  state->pid = pid;
  state->executable = std::move(executable);
  return state;
}

// PIDs of the found processes in returned order, so whole lists can be compared.
std::vector<std::uint32_t> pidsOf(const Processes& processes) {
  std::vector<std::uint32_t> pids;
  for (const auto& process : processes) pids.push_back(process->PID());
  return pids;
}

// Of six pids only 30 and 12 survive. 40 cannot be opened, 55 runs another program, 9 is own_pid,
// and reading 71's path fails; none of these is logged.
TEST(FindProcessesByName, KeepsTheSnapshotsOrderAndSkipsWhatChangedSince) {
  FakeProcessSystem system;
  system.snapshot = ProcessSnapshot{.pids = {30, 12, 40, 55, 9, 71}, .close_error = std::nullopt};
  system.own_pid = 9;
  system.processes = {{30, running(30)},
                      {12, running(12)},
                      // 40 ended after the snapshot: it cannot be opened
                      {55, running(55, "/usr/bin/bash")},  // its ID went to another program
                      {9, running(9)},  // the watchdog itself, its file named as the tray's
                      {71, running(71)}};
  // Opening 71 succeeds but reading its path fails, which is a different race from 40's.
  system.processes[71]->executable = Error("No such process");  // ended right after it was opened
  LogCapture log;
  auto found = findProcessesByName(EngineContext(log), kTray, system);
  ASSERT_TRUE(found.Ok());
  EXPECT_EQ(pidsOf(found.Value()), (std::vector<std::uint32_t>{30, 12}));
  // A found process carries only its process ID; no owner has been read yet.
  EXPECT_EQ(found.Value()[0]->LogAttributes(), Attrs{Attr("process_id", 30)});
  EXPECT_TRUE(log.lines().empty());
  // Reaped once per search.
  EXPECT_EQ(system.reaps, 1);
}

// A tray path that is a symbolic link starts trays that run its target, under
// the target's name: they are the tray's all the same.
TEST(FindProcessesByName, RecognisesTheTrayPathsRealFileAsWellAsItsName) {
  FakeProcessSystem system;
  system.snapshot = ProcessSnapshot{.pids = {30, 31, 32, 33}, .close_error = std::nullopt};
  system.processes = {{30, running(30, "/opt/Velmora/releases/7/corvane-ui-7")},
                      {31, running(31, "/home/ann/corvane-ui")},
                      {32, running(32, "/home/ann/corvane-ui-7")},  // the target's name, not its file
                      {33, running(33, "/opt/Velmora/releases/7/corvane-ui-7 (deleted)")}};
  const platform::TrayExecutable tray{"corvane-ui", "/opt/Velmora/releases/7/corvane-ui-7"};
  LogCapture log;
  auto found = findProcessesByName(EngineContext(log), tray, system);
  ASSERT_TRUE(found.Ok());
  EXPECT_EQ(pidsOf(found.Value()), (std::vector<std::uint32_t>{30, 31, 33}));
  // One snapshot is taken, and the tray reaches it unchanged.
  ASSERT_EQ(system.snapshotsOf.size(), 1U);
  EXPECT_EQ(system.snapshotsOf[0].file, tray.file);
}

// Each step's failure gets its own prefix around the same underlying reason.
TEST(FindProcessesByName, WrapsASnapshotThatFailsByItsStep) {
  const std::pair<SnapshotStep, const char*> cases[] = {
      {SnapshotStep::open, "failed to create toolhelp32 snapshot: Too many open files"},
      {SnapshotStep::first, "failed to get first process from Process32First: Too many open files"},
      {SnapshotStep::next, "failed to get next process from Process32Next: Too many open files"},
  };
  for (const auto& [step, error] : cases) {
    SCOPED_TRACE(error);
    FakeProcessSystem system;
    system.snapshot = SnapshotError{step, Error("Too many open files")};
    LogCapture log;
    auto found = findProcessesByName(EngineContext(log), kTray, system);
    ASSERT_FALSE(found.Ok());
    EXPECT_EQ(found.Err().Text(), error);
    // Reaped once even though the search fails.
    EXPECT_EQ(system.reaps, 1);  // ended children are reaped even when the scan fails
  }
}

// A close error is only logged at ERROR; the pids already read are still returned.
TEST(FindProcessesByName, LogsASnapshotThatCannotBeClosedAndKeepsItsList) {
  FakeProcessSystem system;
  system.snapshot = ProcessSnapshot{.pids = {30}, .close_error = Error("Input/output error")};
  system.processes = {{30, running(30)}};
  LogCapture log;
  auto found = findProcessesByName(EngineContext(log), kTray, system);
  ASSERT_TRUE(found.Ok());
  EXPECT_EQ(pidsOf(found.Value()), std::vector<std::uint32_t>{30});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "ERROR failed to close the snapshot handler for CreateToolhelp32Snapshot "
                "watchdog.binary_path=/opt/Velmora/corvane-ui watchdog.reason=\"Input/output error\""});
}

}  // namespace
}  // namespace watchdog::testing
