/*
 * Tests the watchdog engine against FakeSystem. A table of single-pass cases checks what the pass
 * under test alone produced: its error, the map from tracked user to pid, the start and kill
 * actions, and the log lines. Earlier passes run in each case's arrange step, and after() cuts
 * their output away. Further tests cover the option helpers, the Run loop's timing on a FakeClock,
 * stopping tracked processes when the context ends, and how the registry's installation type
 * decides whether passes run. Pids in the expectations follow FakeSystem's counter, which starts
 * at 100.
 */
#include "engine/process_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/logging_context.h"
#include "fake_clock.h"
#include "fake_system.h"
#include "log_capture.h"
#include "registry/file_registry_linux.h"
#include "temp_folder.h"

namespace watchdog {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeSystem;
using testing::LogCapture;
using testing::TempFolder;
using Tracked = std::map<std::string, std::uint32_t>;
using Lines = std::vector<std::string>;

constexpr std::string_view kTrayPath = "/opt/Velmora/corvane-ui";
// The leading space lets this be appended directly after a record's message, matching the
// binary_path attribute grouped under "watchdog".
const std::string kBinary = " watchdog.binary_path=/opt/Velmora/corvane-ui";

// The attribute order matters for exact matching: started and found put process_id before user_id,
// while stopped puts user_id first.
std::string started(std::uint32_t pid, std::string_view user) {
  return "INFO started new process" + kBinary + " watchdog.process_id=" + std::to_string(pid) +
         " watchdog.user_id=" + std::string(user);
}
std::string found(std::uint32_t pid, std::string_view user) {
  return "INFO found existing process" + kBinary + " watchdog.process_id=" + std::to_string(pid) +
         " watchdog.user_id=" + std::string(user);
}
std::string stopped(std::string_view user, std::uint32_t pid) {
  return "INFO stopped active process" + kBinary + " watchdog.user_id=" + std::string(user) +
         " watchdog.process_id=" + std::to_string(pid);
}

// An engine over a fake machine, with a registry that says "Client".
struct Harness {
  Harness() {
    // The "sz:" prefix sets the value's type. A Client type lets Run make passes, and
    // InstallationTypeDecidesWhetherPassesRun swaps in other trees.
    registry_tree.Write(R"(SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType)", "sz:Client\n");
    engine.registry = std::make_shared<FileRegistryStore>(registry_tree.path());
  }

  // A context as Run gives it to a pass.
  Context PassContext() {
    // Passes log under the "watchdog" group with binary_path attached, which produces the
    // "watchdog." prefixes in the expected lines.
    return logging::InjectContext(Context(),
                                  log.logger().WithGroup("watchdog").With({Attr("binary_path", kTrayPath)}));
  }
  // Run gets the bare logger. As its expected lines show, Run adds the same prefix itself.
  Context RunContext() { return logging::InjectContext(Context(), log.logger()); }

  Tracked tracked() const {
    Tracked pids;
    // currentPIDs maps user to handle, and it is reduced here to user to pid for comparison.
    for (const auto& [user, process] : engine.currentPIDs) pids[user] = process->PID();
    return pids;
  }

  // Declared before engine, so it already exists when engine's initializer takes its seams.
  std::shared_ptr<FakeSystem> system = FakeSystem::Make();
  LogCapture log;
  TempFolder registry_tree;
  // Each seam holds a shared_ptr to system, so the fake stays alive as long as the engine does.
  processWatchdog engine{std::string(kTrayPath), system->Resource(), system->Finder(), system->Sessions()};
};

// The error is dropped, because arrange steps run earlier passes only for the state they leave
// behind.
void Pass(Harness& h) {
  (void)h.engine.ensureProperState(h.PassContext());
}

struct PassCase {
  std::string_view name;
  std::function<void(Harness&)> arrange;  // the machine, and any earlier passes
  std::optional<std::string> error;       // of the pass under test
  Tracked tracked;                        // after it
  Lines actions;                          // what it did to processes
  Lines log;                              // what it wrote
};

const PassCase kPassCases[] = {
    {"starts the tray in every untracked active session",
     [](Harness& h) {
       h.system->AddSession("1000");
       h.system->AddSession("1001");
     },
     std::nullopt,
     {{"1000", 100}, {"1001", 101}},
     {"start 1000 100", "start 1001 101"},
     {started(100, "1000"), started(101, "1001")}},
    {"adopts an instance someone else started and starts none for its user",
     [](Harness& h) {
       // Added first, this copy gets pid 100, so the tray started for 1001 gets 101.
       h.system->AddRunning("1000");
       h.system->AddSession("1000");
       h.system->AddSession("1001");
     },
     std::nullopt,
     {{"1000", 100}, {"1001", 101}},
     {"start 1001 101"},
     {found(100, "1000"), started(101, "1001")}},
    {"a tracked instance keeps its entry when the user starts another copy",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       // The copy gets pid 101. The pass under test keeps 100 tracked, ignores 101 and writes
       // nothing.
       h.system->AddRunning("1000");
     },
     std::nullopt,
     {{"1000", 100}},
     {},
     {}},
    {"disabled after the user started another copy: the started one is terminated first",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       h.system->AddRunning("1000");
       // This pass is still enabled and leaves copy 101 untracked. The disabled pass under test
       // kills only 100, and does not find or kill 101.
       Pass(h);
       h.system->SetDisabled(true);
     },
     std::nullopt,
     {},
     {"kill 100"},
     {stopped("1000", 100)}},
    {"disabled, the pass after: the user's copy is adopted and terminated",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       h.system->AddRunning("1000");
       h.system->SetDisabled(true);
       // Already disabled, this pass stops and forgets 100, so the pass under test finds 1000
       // untracked and adopts 101.
       Pass(h);
     },
     std::nullopt,
     {},
     {"kill 101"},
     {found(101, "1000"), stopped("1000", 101)}},
    {"the tracked instance ends: the user's copy is adopted, and none is started",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       h.system->AddRunning("1000");
       // The tracked handle is now dead. The pass prunes it, finds 101 for 1000, and so starts
       // nothing.
       h.system->End(100);
     },
     std::nullopt,
     {{"1000", 101}},
     {},
     {"INFO pruning dead process" + kBinary + " watchdog.user_id=1000", found(101, "1000")}},
    {"unreadable owners fail the pass with their errors joined, and it starts nothing",
     [](Harness& h) {
       h.system->AddRunning("", "getProcessToken failed to open process: No such process");
       h.system->AddRunning("1000");
       // This process is pid 102. Pids 100 and 102 have unreadable owners, and their errors are
       // joined by a newline. 101 is still adopted, and session 1001 gets nothing.
       h.system->AddRunning("", "token user or sid for process 102 is nil");
       h.system->AddSession("1001");
     },
     "failed to check for existing process: failed indexing 1 or more existing processes: "
     "getProcessToken failed to open process: No such process\n"
     "token user or sid for process 102 is nil",
     {{"1000", 101}},
     {},
     {found(101, "1000")}},
    {"a failing finder fails the pass",
     [](Harness& h) {
       h.system->FailFinder("failed to create toolhelp32 snapshot: Too many open files");
       // The failed listing fails the pass before any session is served.
       h.system->AddSession("1000");
     },
     "failed to check for existing process: failed to create toolhelp32 snapshot: Too many open files",
     {},
     {},
     {}},
    {"a failing session does not keep the others from being served",
     [](Harness& h) {
       h.system->AddSession("", "failed to get user token for session 3: No such session");
       h.system->AddSession("1000", "", "Permission denied");
       // The first two sessions fail, by unreadable user and by failed start. Failed starts draw
       // no pid, so 1001 gets 100, and both errors are joined.
       h.system->AddSession("1001");
     },
     "failed to get user token for session 3: No such session\nPermission denied",
     {{"1001", 100}},
     {"start 1001 100"},
     {started(100, "1001")}},
    {"a failing session source starts nothing",
     [](Harness& h) {
       h.system->AddSession("1000");
       // A source error wins over the session already added.
       h.system->FailSessions("WTSEnumerateSessions failed: Connection refused");
     },
     "WTSEnumerateSessions failed: Connection refused",
     {},
     {},
     {}},
    {"disabled: every tracked process is terminated and forgotten, also when its kill fails",
     [](Harness& h) {
       h.system->AddSession("1000");
       h.system->AddSession("1001");
       Pass(h);
       h.system->FailKill(100, "failed to open process: No such process");
       // The pass before started 100 and 101. Both are forgotten even though 100's kill fails: the
       // failure is logged as an error, and 100 stays alive in the fake.
       h.system->SetDisabled(true);
     },
     std::nullopt,
     {},
     {"kill 100", "kill 101"},
     {"ERROR failed to kill process" + kBinary +
          " watchdog.user_id=1000 watchdog.error=\"failed to open process: No such process\"",
      stopped("1001", 101)}},
    {"disabled: an instance found by name is adopted and terminated in the same pass",
     [](Harness& h) {
       h.system->AddRunning("1000");
       h.system->AddSession("1000");
       // Disabled from the first pass: the copy is found and stopped in the same pass.
       h.system->SetDisabled(true);
     },
     std::nullopt,
     {},
     {"kill 100"},
     {found(100, "1000"), stopped("1000", 100)}},
    {"enabled again: the next pass starts the tray",
     [](Harness& h) {
       h.system->AddSession("1000");
       h.system->SetDisabled(true);
       Pass(h);
       // The disabled pass started nothing, so the first start after re-enabling draws pid 100.
       h.system->SetDisabled(false);
     },
     std::nullopt,
     {{"1000", 100}},
     {"start 1000 100"},
     {started(100, "1000")}},
    {"without a monitored resource the tray counts as disabled",
     [](Harness& h) {
       // With no resource, the pass starts nothing and writes no line.
       h.engine.monitoredResource = nullptr;
       h.system->AddSession("1000");
     },
     std::nullopt,
     {},
     {},
     {}},
    {"an ended instance is pruned and replaced in the same pass",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       // The dead 100 is pruned, and a new tray, 101, is started for the same user.
       h.system->End(100);
     },
     std::nullopt,
     {{"1000", 101}},
     {"start 1000 101"},
     {"INFO pruning dead process" + kBinary + " watchdog.user_id=1000", started(101, "1000")}},
    {"an untracked user active in two sessions gets one process, in the first",
     [](Harness& h) {
       h.system->AddSession("1000");
       h.system->AddSession("1001");
       // A repeated session of a user served earlier in the pass gets no second process.
       h.system->AddSession("1000");
     },
     std::nullopt,
     {{"1000", 100}, {"1001", 101}},
     {"start 1000 100", "start 1001 101"},
     {started(100, "1000"), started(101, "1001")}},
    {"a user whose first session cannot start a process gets one in the second",
     [](Harness& h) {
       h.system->AddSession("1000", "", "Permission denied");
       // The first start fails without drawing a pid, so the second session's start gets 100, and
       // the pass still returns the first failure.
       h.system->AddSession("1000");
     },
     "Permission denied",
     {{"1000", 100}},
     {"start 1000 100"},
     {started(100, "1000")}},
    {"a user whose session is gone stays tracked while the instance runs",
     [](Harness& h) {
       h.system->AddSession("1000");
       Pass(h);
       // With no sessions listed, the live 100 is neither killed nor forgotten.
       h.system->ClearSessions();
     },
     std::nullopt,
     {{"1000", 100}},
     {},
     {}},
};

template <class T>
std::vector<T> after(const std::vector<T>& all, std::size_t skipped) {
  // Clamps skipped to the size, so a vector shorter than skipped gives an empty result instead of
  // an iterator past end.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, all.size())), all.end()};
}

TEST(ProcessWatchdogPass, TracksStartsAndStopsTrayProcesses) {
  for (const auto& c : kPassCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    // Counted after arrange, so only the pass under test is compared.
    const auto earlier_actions = h.system->Actions().size();
    const auto earlier_lines = h.log.lines().size();

    const MaybeError error = h.engine.ensureProperState(h.PassContext());

    // Compares the error's text, with nullopt standing for a successful pass.
    EXPECT_EQ(error ? std::optional(error->Text()) : std::nullopt, c.error);
    EXPECT_EQ(h.tracked(), c.tracked);
    EXPECT_EQ(after(h.system->Actions(), earlier_actions), c.actions);
    EXPECT_EQ(after(h.log.lines(), earlier_lines), c.log);
  }
}

TEST(ProcessWatchdogOptions, EnvironmentVariablesAreCopiedOverExistingOnes) {
  Harness h;
  h.engine.envVars = {{"SystemRoot", "old"}, {"KEEP", "1"}};
  WithEnvironmentVariables({{"SystemRoot", "/usr"}, {"LANG", "C"}})(h.engine);
  // SystemRoot is overwritten, KEEP survives and LANG is added.
  EXPECT_EQ(h.engine.envVars, (EnvironmentVariables{{"KEEP", "1"}, {"LANG", "C"}, {"SystemRoot", "/usr"}}));
}

TEST(ProcessWatchdogOptions, ProcessNameIsTheTrayPathsLastElement) {
  // Both '/' and '\' separate elements, a drive colon ends the prefix, and a trailing separator is
  // dropped, so "/opt/Velmora/bin/" yields "bin".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/opt/Velmora/corvane-ui", "corvane-ui"},
      {R"(C:\Program Files (x86)\Velmora\corvane-ui.exe)", "corvane-ui.exe"},
      {"C:corvane-ui.exe", "corvane-ui.exe"},
      {"/opt/Velmora/bin/", "bin"},
      {"corvane-ui", "corvane-ui"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(lastPathElement(path), name) << path;
}

TEST(ProcessWatchdogRun, FirstPassAtOnceThenEveryPollIntervalDroppingMissedTicks) {
  Harness h;
  FakeClock clock;
  h.engine.clock = &clock;
  auto [ctx, cancel] = WithCancel(h.RunContext());
  const auto start = clock.Now();
  std::jthread run([&, ctx = ctx] { h.engine.Run(ctx); });

  // Returns the wake time once Run blocks in its sleep. The first pass ran before that sleep, and
  // the wake is set 30 s after start.
  auto wake = clock.WaitForSleeper();
  ASSERT_TRUE(wake);
  EXPECT_EQ(h.system->Listings(), 1);
  EXPECT_EQ(*wake - start, 30s);

  // One second short of the tick: the engine sleeps on with no new listing.
  clock.Advance(29s);
  ASSERT_TRUE(clock.WaitForSleeper());
  EXPECT_EQ(h.system->Listings(), 1);

  // Reaching 30 s runs the second pass, and the next wake is 60 s.
  clock.Advance(1s);
  wake = clock.WaitForSleeper();
  ASSERT_TRUE(wake);
  EXPECT_EQ(h.system->Listings(), 2);
  EXPECT_EQ(*wake - start, 60s);

  // The pass at 60 s lasts until 135 s: the ticks at 90 s and 120 s collapse
  // into one pass at once, and the next stays on the 30-second grid.
  h.system->DuringNextListing([&clock] { clock.Advance(75s); });
  clock.Advance(30s);
  wake = clock.WaitForSleeper();
  ASSERT_TRUE(wake);
  // Listings ran at 0 s, 30 s, 60 s, and once at 135 s as the catch-up pass. 150 s is the first
  // 30-second grid point after 135 s.
  EXPECT_EQ(h.system->Listings(), 4);
  EXPECT_EQ(*wake - start, 150s);

  // The jthread's destructor joins, so Run has to return after the cancel for the test to finish.
  cancel();
}

TEST(ProcessWatchdogRun, EndOfContextStopsTrackedProcessesThenReturns) {
  for (const bool during_pass : {true, false}) {
    SCOPED_TRACE(during_pass ? "cancelled during a pass" : "cancelled while waiting for the next tick");
    Harness h;
    FakeClock clock;
    h.engine.clock = &clock;
    h.system->AddSession("1000");
    auto [ctx, cancel] = WithCancel(h.RunContext());
    if (during_pass) {
      // Cancels inside the first listing. The pass still starts 1000's tray, and Run, running on
      // this thread, then stops it and returns.
      h.system->DuringNextListing(cancel);
      h.engine.Run(ctx);
    } else {
      std::jthread run([&, ctx = ctx] { h.engine.Run(ctx); });
      ASSERT_TRUE(clock.WaitForSleeper());
      cancel();
    }

    EXPECT_EQ(h.system->Listings(), 1);
    // Both ways there is one listing, and the final stop kills the tray that pass started.
    EXPECT_EQ(h.system->Actions(), (Lines{"start 1000 100", "kill 100"}));
    EXPECT_TRUE(h.engine.currentPIDs.empty());
    EXPECT_EQ(h.log.lines(),
              (Lines{"INFO starting process watchdog" + kBinary, started(100, "1000"), stopped("1000", 100),
                     "INFO monitor tessary exiting due to context canceled" + kBinary}));
  }
}

// A copy that the user started beside the tracked tray must not take its
// place: the final stop would leave the started tray running.
TEST(ProcessWatchdogRun, EndOfContextStopsTheStartedTrayWhenTheUserStartedAnotherCopy) {
  Harness h;
  FakeClock clock;
  h.engine.clock = &clock;
  h.system->AddSession("1000");
  auto [ctx, cancel] = WithCancel(h.RunContext());
  std::jthread run([&, ctx = ctx] { h.engine.Run(ctx); });
  ASSERT_TRUE(clock.WaitForSleeper());
  // The copy gets pid 101 while the engine sleeps after its first pass.
  const std::uint32_t copy = h.system->AddRunning("1000");
  // The second pass sees 101 but keeps 100 tracked.
  clock.Advance(h.engine.pollInterval);
  ASSERT_TRUE(clock.WaitForSleeper());
  EXPECT_EQ(h.system->Listings(), 2);

  cancel();
  // Joined before checking, so the final stop has finished.
  run.join();

  EXPECT_EQ(h.system->Actions(), (Lines{"start 1000 100", "kill 100"}));
  EXPECT_FALSE(h.system->Alive(100));
  EXPECT_TRUE(h.system->Alive(copy)) << "a copy that the user started is not the watchdog's to stop";
}

struct InstallationCase {
  std::string_view name;
  std::optional<std::string_view> value_file;  // the content of InstallationType's file
  bool key_exists;
  bool runs;
  std::string_view record;  // when it does not run: the record after "starting process watchdog"
  std::string_view attrs;   // and that record's own attributes
};

constexpr std::string_view kNotNeeded =
    "INFO process watchdog is not needed on platforms where the UI doesn't run";
constexpr std::string_view kCheckFailed = "ERROR failed to check if process watchdog should run";

const InstallationCase kInstallationCases[] = {
    {"Server Core keeps the engine idle", "sz:Server Core", true, false, kNotNeeded, ""},
    {"a full server runs", "sz:Server", true, true, "", ""},
    {"letter case makes another type", "sz:server core", true, true, "", ""},
    {"a trailing blank makes another type", "sz:Server Core ", true, true, "", ""},
    {"an expandable string counts as text", "expand_sz:Server Core", true, false, kNotNeeded, ""},
    {"a missing value keeps the engine idle", std::nullopt, true, false, kCheckFailed,
     " watchdog.reason=\"failed to get installation type: failed to get registry value: "
     "reason=No such file or directory\""},
    {"a numeric value keeps the engine idle", "dword:1", true, false, kCheckFailed,
     " watchdog.reason=\"failed to get installation type: failed to get registry value: "
     "reason=unexpected key value type\""},
    {"a missing key keeps the engine idle", std::nullopt, false, false, kCheckFailed,
     " watchdog.reason=\"failed to get installation type: failed to open registry key: "
     "No such file or directory\""},
};

TEST(ProcessWatchdogRun, InstallationTypeDecidesWhetherPassesRun) {
  for (const auto& c : kInstallationCases) {
    SCOPED_TRACE(c.name);
    Harness h;
    TempFolder tree;
    const std::string key = "SOFTWARE/Microsoft/Windows NT/CurrentVersion/";
    // Without a value file, CurrentBuild is written instead, so the key exists without
    // InstallationType.
    tree.Write(key + (c.value_file ? "InstallationType" : "CurrentBuild"), c.value_file.value_or("sz:22631"));
    // Removing this folder removes the key as a whole.
    if (!c.key_exists) std::filesystem::remove_all(tree.path() / "SOFTWARE/Microsoft/Windows NT");
    h.engine.registry = std::make_shared<FileRegistryStore>(tree.path());
    h.system->AddSession("1000");
    auto [ctx, cancel] = WithCancel(h.RunContext());
    // Listings then shows whether a pass ran: 1 when the engine runs, 0 when it stays idle.
    cancel();  // a running engine makes its first pass and then stops

    h.engine.Run(ctx);

    EXPECT_EQ(h.system->Listings(), c.runs ? 1 : 0);
    const std::string first = "INFO starting process watchdog" + kBinary;
    if (c.runs) {
      EXPECT_EQ(h.log.lines().front(), first);
    } else {
      // When idle, the starting line and one record are the only lines written.
      EXPECT_EQ(h.log.lines(), (Lines{first, std::string(c.record) + kBinary + std::string(c.attrs)}));
    }
  }
}

}  // namespace
}  // namespace watchdog
