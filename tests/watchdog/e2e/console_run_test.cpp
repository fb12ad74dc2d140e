// The watchdog built for tests, run from a console as root: a test user's
// session gets the stand-in tray, which is restarted, stopped by the flag
// file, started again and stopped when the console's interrupt ends the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "e2e_fixture.h"

namespace watchdog::testing {
namespace {

using namespace std::chrono_literals;

// Stops the run with `signal` and expects it to end in order: status 0 and no
// tray left (any left is killed, so the next case starts without it).
void StopInOrder(ChildProcess& watchdog, const E2EMachine& machine, int signal) {
  watchdog.Signal(signal);
  EXPECT_EQ(watchdog.Wait(), 0) << watchdog.err();
  EXPECT_TRUE(machine.RunningTrays().empty()) << "a tray outlived the watchdog\n" << watchdog.err();
  for (const pid_t left : machine.RunningTrays()) kill(left, SIGKILL);
}

TEST(ConsoleRun, KeepsOneTrayForTheSessionFollowsTheFlagAndStopsOnInterrupt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  ChildProcess watchdog(WATCHDOG_E2E_PATH, machine.Options());
  const auto log = [&watchdog] {
    watchdog.WaitForError("\x01", 100ms);  // collects what is there
    return watchdog.err();
  };

  const auto first = machine.WaitForTray();
  ASSERT_TRUE(first) << "no tray started within one pass\n" << log();
  const auto record = machine.tray().WaitForRecord(static_cast<std::uint32_t>(*first));
  ASSERT_TRUE(record);
  const std::string uid = std::to_string(machine.user().uid());
  EXPECT_EQ(record->uid, uid + "," + uid + "," + uid);
  EXPECT_NE(std::find(record->env.begin(), record->env.end(), "SystemRoot="), record->env.end());

  ASSERT_EQ(kill(*first, SIGKILL), 0);
  const auto second = machine.WaitForTray(*first);
  ASSERT_TRUE(second) << "the killed tray was not restarted within one pass\n" << log();

  std::ofstream(machine.flag()).put('\n');
  ASSERT_TRUE(machine.WaitForNoTray()) << "the tray ran on with the flag file\n" << log();
  std::this_thread::sleep_for(e2e::kPass);
  EXPECT_TRUE(machine.RunningTrays().empty()) << "a tray started while disabled";

  std::filesystem::remove(machine.flag());
  ASSERT_TRUE(machine.WaitForTray()) << "no tray started within one pass of the flag's removal\n" << log();

  // Interrupts that come while it stops are ignored.
  watchdog.Signal(SIGINT);
  watchdog.Signal(SIGINT);
  watchdog.Signal(SIGQUIT);
  EXPECT_EQ(watchdog.Wait(), 0) << watchdog.err();
  EXPECT_TRUE(machine.RunningTrays().empty()) << "the tray outlived the watchdog";
  EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos)
      << watchdog.err();
}

// Whatever ends a console run in order (SIGTERM, or SIGHUP when the terminal
// closes, as well as Ctrl+C and Ctrl+\), the tray goes with it.
TEST(ConsoleRun, EveryStopSignalStopsTheTrayAndEndsWithStatus0) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess watchdog(WATCHDOG_E2E_PATH, machine.Options());
    ASSERT_TRUE(machine.WaitForTray()) << "no tray started within one pass\n" << watchdog.err();
    ASSERT_TRUE(watchdog.WaitForError("INFO started new process")) << watchdog.err();

    StopInOrder(watchdog, machine, signal);
    EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos)
        << watchdog.err();
  }
}

// A stop signal inherited as ignored (`nohup watchdog &`, whose terminal then
// closes; a script's background job, which a Ctrl+C for the script reaches)
// stays ignored: the watchdog and its tray run on, passes go on, and the other
// stop signals still end the run in order. The tray starts with nothing
// ignored: it runs in a session of its own, where the desktop's SIGTERM and
// SIGHUP at logout must end it.
TEST(ConsoleRun, AStopSignalInheritedAsIgnoredStaysIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  struct IgnoredCase {
    int ignored;
    int stop;
    void (*ignore)();  // runs in the child before exec
  };
  const IgnoredCase cases[] = {
      {SIGHUP, SIGTERM, [] { signal(SIGHUP, SIG_IGN); }},
      {SIGINT, SIGTERM, [] { signal(SIGINT, SIG_IGN); }},
      {SIGTERM, SIGQUIT, [] { signal(SIGTERM, SIG_IGN); }},
  };
  E2EMachine machine;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.ignored)) + " ignored");
    ChildProcess::Options options = machine.Options();
    options.beforeExec = c.ignore;
    ChildProcess watchdog(WATCHDOG_E2E_PATH, options);
    const auto tray = machine.WaitForTray();
    ASSERT_TRUE(tray) << "no tray started within one pass\n" << watchdog.err();
    const auto record = machine.tray().WaitForRecord(static_cast<std::uint32_t>(*tray));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sigign, "0000000000000000");

    watchdog.Signal(c.ignored);
    watchdog.Signal(c.ignored);
    // A pass after the signal still runs: it restarts the killed tray.
    ASSERT_EQ(kill(*tray, SIGKILL), 0);
    ASSERT_TRUE(machine.WaitForTray(*tray)) << "the watchdog stopped on an ignored signal\n"
                                            << watchdog.err();
    ASSERT_TRUE(watchdog.WaitForError("INFO pruning dead process")) << watchdog.err();
    EXPECT_EQ(watchdog.err().find("exiting due to context canceled"), std::string::npos) << watchdog.err();

    StopInOrder(watchdog, machine, c.stop);
    EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos)
        << watchdog.err();
  }
}

// Started with standard descriptors closed (`2>&-`, `<&- >&- 2>&-`), the
// watchdog puts /dev/null there before it opens anything, so neither its log
// nor a tray's streams land in a file it opens later, and the tray starts with
// 0-2 open on /dev/null.
TEST(ConsoleRun, StandardDescriptorsClosedAtStartAreOpenOnDevNullForItAndItsTray) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    void (*close)();  // closes them in the child before exec
  };
  const ClosedCase cases[] = {
      {"2>&-", {2}, [] { close(STDERR_FILENO); }},
      {"<&- >&- 2>&-", {0, 1, 2}, [] { close(STDIN_FILENO), close(STDOUT_FILENO), close(STDERR_FILENO); }},
  };
  E2EMachine machine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options = machine.Options();
    options.beforeExec = c.close;
    ChildProcess watchdog(WATCHDOG_E2E_PATH, options);
    const auto tray = machine.WaitForTray();
    ASSERT_TRUE(tray) << "no tray started within one pass";
    const auto record = machine.tray().WaitForRecord(static_cast<std::uint32_t>(*tray));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stdio, "/dev/null,/dev/null,/dev/null");
    EXPECT_EQ(record->fds, "0,1,2");
    for (const int stream : c.closed) {
      std::error_code closed;
      const auto fd = "/proc/" + std::to_string(watchdog.pid()) + "/fd/" + std::to_string(stream);
      EXPECT_EQ(std::filesystem::read_symlink(fd, closed).string(), "/dev/null")
          << "the watchdog's descriptor " << stream;
    }

    StopInOrder(watchdog, machine, SIGTERM);
  }
}

// Whether the watchdog `pid` holds the stop signals (SIGHUP, SIGINT, SIGQUIT
// and SIGTERM blocked), waiting up to one pass: its start-up is done. A task
// that waits for them shows them unblocked meanwhile, so any task holding
// them counts.
bool waitForStopSignalsHeld(pid_t pid) {
  const unsigned long stopBits =
      (1UL << (SIGHUP - 1)) | (1UL << (SIGINT - 1)) | (1UL << (SIGQUIT - 1)) | (1UL << (SIGTERM - 1));
  const auto held = [&] {
    std::error_code gone;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 && (std::stoul(line.substr(7), nullptr, 16) & stopBits) == stopBits)
          return true;
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + kWithinOnePass;
  while (!held()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A stop signal at any moment after start-up (while the command line is read,
// the engine starts, the first tray starts, or the watchdog waits) ends the
// run in order: status 0 and no tray left.
TEST(ConsoleRun, AStopSignalAtAnyMomentEndsTheRunInOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  constexpr int kRuns = 12;
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int run = 0; run < kRuns; ++run) {
    // Spread evenly from at once to past the first pass.
    const auto moment = (e2e::kPass + 500ms) * run / kRuns;
    const int signal = signals[run % 4];
    SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(moment.count()) + " ms");
    ChildProcess watchdog(WATCHDOG_E2E_PATH, machine.Options());
    ASSERT_TRUE(waitForStopSignalsHeld(watchdog.pid())) << watchdog.err();
    std::this_thread::sleep_for(moment);

    StopInOrder(watchdog, machine, signal);
  }
}

// A log reader that went away (`watchdog 2>&1 | head`) costs the log lines,
// not the trays: Ctrl+C still stops them and the run ends with status 0.
TEST(ConsoleRun, ALogPipeWithoutReaderNeitherEndsTheRunNorLeavesTheTray) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  ChildProcess::Options options = machine.Options();
  options.closedError = true;
  ChildProcess watchdog(WATCHDOG_E2E_PATH, options);

  const auto tray = machine.WaitForTray();
  ASSERT_TRUE(tray) << "no tray started within one pass: status " << watchdog.Wait(10ms).value_or(-1);
  // A pass that logs: it prunes the killed tray and starts another.
  ASSERT_EQ(kill(*tray, SIGKILL), 0);
  ASSERT_TRUE(machine.WaitForTray(*tray)) << "the killed tray was not restarted within one pass";

  watchdog.Signal(SIGINT);
  EXPECT_EQ(watchdog.Wait(), 0);
  EXPECT_TRUE(machine.RunningTrays().empty()) << "the tray outlived the watchdog";
}

// A log reader that stalls (`watchdog 2>&1 | less` left on its first page)
// holds neither the passes nor the stop: a killed tray is started again, pass
// after pass, the lines wait, and once the reader goes on they come, and
// Ctrl+C ends the run in order with status 0.
TEST(ConsoleRun, ALogThatTakesNothingMoreHoldsNeitherThePassesNorTheStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  ChildProcess::Options options = machine.Options();
  options.stalledError = true;
  ChildProcess watchdog(WATCHDOG_E2E_PATH, options);

  const auto first = machine.WaitForTray();
  ASSERT_TRUE(first) << "no tray started within one pass";
  const auto tray = machine.KillAndWaitForRestarts(*first, 3);
  ASSERT_TRUE(tray) << "a killed tray was not restarted within one pass";

  watchdog.ResumeError();
  EXPECT_TRUE(watchdog.WaitForError(
      "INFO started new process watchdog.binary_path=" + machine.tray().path().string() +
      " watchdog.process_id=" + std::to_string(*tray)));
  StopInOrder(watchdog, machine, SIGINT);
  EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos);
}

// With a tray path that is a symbolic link the tray runs the link's target,
// under another name. A watchdog started again (after a crash, say) must adopt
// that tray, not start a second one beside it, and its stop must end it.
TEST(ConsoleRun, AdoptsTheTrayOfALinkedTrayPathAfterARestart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  const auto link = machine.tray().path().string() + "-link";
  std::filesystem::create_symlink(machine.tray().path(), link);
  ChildProcess::Options options = machine.Options();
  options.args = {"--tray-path", link};

  std::optional<pid_t> tray;
  {
    ChildProcess crashed(WATCHDOG_E2E_PATH, options);
    tray = machine.WaitForTray();
    ASSERT_TRUE(tray) << "no tray started within one pass\n" << crashed.err();
    crashed.Signal(SIGKILL);  // no stop: the tray runs on
    ASSERT_TRUE(crashed.Wait());
  }
  ChildProcess restarted(WATCHDOG_E2E_PATH, options);
  EXPECT_TRUE(restarted.WaitForError("INFO found existing process", kWithinOnePass)) << restarted.err();
  std::this_thread::sleep_for(e2e::kPass);
  EXPECT_EQ(machine.RunningTrays(), std::vector<pid_t>{*tray}) << restarted.err();

  StopInOrder(restarted, machine, SIGINT);
}

// A watchdog whose file has the tray's name (not its file: that is refused)
// finds itself among the trays, and must neither track nor kill itself.
TEST(ConsoleRun, NeverTakesItselfForATray) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it adds a user and starts processes as that user";
  E2EMachine machine;
  TempFolder bin;
  const auto program = bin.path() / machine.tray().name();
  std::filesystem::copy_file(WATCHDOG_E2E_PATH, program);
  ChildProcess watchdog(program.string(), machine.Options());

  ASSERT_TRUE(machine.WaitForTray()) << "no tray started within one pass\n" << watchdog.err();
  watchdog.Signal(SIGINT);
  EXPECT_EQ(watchdog.Wait(), 0) << watchdog.err();
  EXPECT_EQ(watchdog.err().find("watchdog.user_id=0"), std::string::npos) << watchdog.err();
  EXPECT_NE(watchdog.err().find("INFO monitor tessary exiting due to context canceled"), std::string::npos)
      << watchdog.err();
}

}  // namespace
}  // namespace watchdog::testing
