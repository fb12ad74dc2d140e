/*
 * Tests managedService::Run with a FakePlatform. In service mode Run connects through
 * ConnectManager, reports statuses, pulls controls with NextControl and ends with a Stopped report
 * carrying exit codes. In console mode it waits on the ConsoleInterrupt between Start and Stop.
 * FakeManager guards its state with a mutex and condition variable, so NextControl can block on
 * one thread while Report is called on another. ManagerRef gives Run the unique_ptr it takes
 * ownership of, while the test keeps the shared FakeManager to inspect afterwards.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "fake_program.h"
#include "service/managed_service.h"

namespace watchdog::testing {
namespace {

using service::ServiceStatus;
using service::State;

// The service manager: sends the controls it is given once the service
// reports Running, records every report, and refuses the reports it is told to.
class FakeManager final : public service::ServiceManager {
 public:
  // Handed out in order, one per NextControl.
  std::vector<std::uint32_t> controls;
  std::string controlError;   // non-empty: once the controls are sent, the next wait fails with it
  // With 1, the first report succeeds and every later one fails, because the check runs after the
  // push, when the size is 2 or more.
  int refuseFromReport = -1;  // the index of the first report that fails, and all after it
  // Passed as the code in each ReportFailure. The table expects it as the service-specific code of
  // the final Stopped report.
  std::optional<std::uint32_t> refusalCode = 32;

  std::optional<service::ReportFailure> Report(const ServiceStatus& status) override {
    const std::lock_guard lock(mutex_);
    // Refused reports are still recorded, so the expectations include them.
    reports_.push_back(status);
    // running_ gates NextControl, so no control is handed out before Running has been reported.
    if (status.state == State::Running) running_ = true;
    changed_.notify_all();
    if (refuseFromReport >= 0 && static_cast<int>(reports_.size()) > refuseFromReport) {
      return service::ReportFailure{Error("Broken pipe"), refusalCode};
    }
    return std::nullopt;
  }

  Result<std::optional<std::uint32_t>> NextControl() override {
    std::unique_lock lock(mutex_);
    // Wakes on Interrupt, or once Running was reported and a control or the configured error is
    // left. With controls used up and no error, it blocks until Interrupt.
    changed_.wait(lock, [&] {
      return interrupted_ || (running_ && (next_ < controls.size() || !controlError.empty()));
    });
    // Interruption is checked first. An empty optional means no further controls, even if some
    // remain.
    if (interrupted_) return std::optional<std::uint32_t>();
    if (next_ < controls.size()) return std::optional<std::uint32_t>(controls[next_++]);
    // Reached only with controls used up. next_ no longer moves, so every later call fails the
    // same way.
    return Error(controlError);
  }

  void Interrupt() override {
    const std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }

  std::vector<ServiceStatus> Reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ServiceStatus> reports_;
  std::size_t next_ = 0;
  bool running_ = false;
  bool interrupted_ = false;
};

class FakeInterrupt final : public service::ConsoleInterrupt {
 public:
  explicit FakeInterrupt(int& waits) : waits_(waits) {}
  // Returns at once, as if the interrupt had already come, and counts the wait.
  void Wait() override { waits_++; }

 private:
  int& waits_;
};

// Hands the run a manager that the test keeps.
class ManagerRef final : public service::ServiceManager {
 public:
  explicit ManagerRef(std::shared_ptr<FakeManager> manager) : manager_(std::move(manager)) {}
  std::optional<service::ReportFailure> Report(const ServiceStatus& status) override {
    return manager_->Report(status);
  }
  Result<std::optional<std::uint32_t>> NextControl() override { return manager_->NextControl(); }
  void Interrupt() override { manager_->Interrupt(); }

 private:
  std::shared_ptr<FakeManager> manager_;
};

class FakePlatform final : public service::ServicePlatform {
 public:
  // Shared with every ManagerRef that ConnectManager returns.
  std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
  std::string connectError;
  // mutable because the const SubscribeInterrupt hands out a reference to it.
  mutable int waits = 0;

  std::unique_ptr<service::ConsoleInterrupt> SubscribeInterrupt() const override {
    return std::make_unique<FakeInterrupt>(waits);
  }
  Result<std::unique_ptr<service::ServiceManager>> ConnectManager() const override {
    if (!connectError.empty()) return Error(connectError);
    return std::unique_ptr<service::ServiceManager>(std::make_unique<ManagerRef>(manager));
  }
  Result<std::shared_ptr<service::Logger>> OpenSystemLogger(const std::string&,
                                                            service::ErrorSink) const override {
    // Always fails, so the service-mode Logger test sees this text.
    return Error("no system log here");
  }
};

const ServiceStatus kStartPending{.state = State::StartPending};
const ServiceStatus kRunning{.state = State::Running,
                             .accepts = service::accept::Stop | service::accept::Shutdown};
const ServiceStatus kStopPending{.state = State::StopPending};
const ServiceStatus kStopped{.state = State::Stopped};
// Only the service-specific code varies between cases. win32ExitCode is fixed.
ServiceStatus stoppedWith(std::uint32_t code) {
  return {.state = State::Stopped, .win32ExitCode = 1066, .serviceSpecificExitCode = code};
}

service::Config watchdogConfig() {
  service::Config config;
  config.Name = "watchdog";
  return config;
}

struct ServiceModeCase {
  std::string name;
  std::string startError;
  std::string stopError;
  std::vector<std::uint32_t> controls;
  int refuseFromReport;
  std::vector<ServiceStatus> reports;
  std::vector<std::string> calls;
  std::string runError;
  std::string controlError = "";
};

// Start failure ends Stopped with code 1 and Stop failure with 2. A refused Running report still
// leads to Stop, and ends with the refusal's code 32. Start and Stop failures win over report or
// control failures. A control failure still stops the program, and Run returns it wrapped.
const ServiceModeCase kServiceModeCases[] = {
    {"stop", "", "", {1}, -1, {kStartPending, kRunning, kStopPending, kStopped}, {"Start", "Stop"}, ""},
    {"shutdown", "", "", {5}, -1, {kStartPending, kRunning, kStopPending, kStopped}, {"Start", "Stop"}, ""},
    {"interrogate, then stop",
     "",
     "",
     {4, 1},
     -1,
     {kStartPending, kRunning, kRunning, kStopPending, kStopped},
     {"Start", "Stop"},
     ""},
    {"start fails", "no engine", "", {}, -1, {kStartPending, stoppedWith(1)}, {"Start"}, "no engine"},
    {"stop fails",
     "",
     "stuck",
     {1},
     -1,
     {kStartPending, kRunning, kStopPending, stoppedWith(2)},
     {"Start", "Stop"},
     "stuck"},
    // The program still stops before Run returns, and the failure is not lost.
    {"running cannot be reported",
     "",
     "",
     {},
     1,
     {kStartPending, kRunning, stoppedWith(32)},
     {"Start", "Stop"},
     "failed to report the service's status: Broken pipe"},
    {"start failure wins over a report failure",
     "no engine",
     "",
     {},
     1,
     {kStartPending, stoppedWith(1)},
     {"Start"},
     "no engine"},
    // The handler waits for a Stop that can no longer come: it is stopped
    // still, and the failure is what Run returns.
    {"controls can no longer be received",
     "",
     "",
     {4},
     -1,
     {kStartPending, kRunning, kRunning, kStopPending, stoppedWith(1064)},
     {"Start", "Stop"},
     "failed to receive the service's control requests: poll: Bad file descriptor",
     "poll: Bad file descriptor"},
    {"a stop failure wins over the controls' failure",
     "",
     "stuck",
     {},
     -1,
     {kStartPending, kRunning, kStopPending, stoppedWith(2)},
     {"Start", "Stop"},
     "stuck",
     "poll: Bad file descriptor"},
};

TEST(Run, ServiceModeReportsToTheManagerAndReturnsTheProgramsFailure) {
  for (const auto& c : kServiceModeCases) {
    SCOPED_TRACE(c.name);
    FakeProgram program;
    program.startError = c.startError;
    program.stopError = c.stopError;
    auto platform = std::make_shared<FakePlatform>();
    platform->manager->controls = c.controls;
    platform->manager->refuseFromReport = c.refuseFromReport;
    platform->manager->controlError = c.controlError;
    const service::Config config = watchdogConfig();
    // false selects service mode.
    service::managedService handle(program, config, platform, false);

    const MaybeError runError = handle.Run();

    EXPECT_EQ(platform->manager->Reports(), c.reports);
    EXPECT_EQ(program.Calls(), c.calls);
    EXPECT_EQ(runError ? runError->Text() : "", c.runError);
  }
}

TEST(Run, ServiceModeWhenTheManagerCannotBeReached) {
  FakeProgram program;
  auto platform = std::make_shared<FakePlatform>();
  platform->connectError = "failed to block SIGTERM: Invalid argument";
  const service::Config config = watchdogConfig();
  service::managedService handle(program, config, platform, false);

  // The connect error comes back unchanged, before the program is started.
  const MaybeError error = handle.Run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Text(), "failed to block SIGTERM: Invalid argument");
  EXPECT_TRUE(program.Calls().empty());
}

struct ConsoleCase {
  std::string name;
  std::string startError;
  std::string stopError;
  int waits;
  std::vector<std::string> calls;
  std::string runError;
};

// A failed Start skips the wait and the Stop.
const ConsoleCase kConsoleCases[] = {
    {"start, interrupt, stop", "", "", 1, {"Start", "Stop"}, ""},
    {"start fails: no wait", "no engine", "", 0, {"Start"}, "no engine"},
    {"stop fails", "", "stuck", 1, {"Start", "Stop"}, "stuck"},
};

TEST(Run, ConsoleModeStartsWaitsForTheInterruptAndStops) {
  for (const auto& c : kConsoleCases) {
    SCOPED_TRACE(c.name);
    FakeProgram program;
    program.startError = c.startError;
    program.stopError = c.stopError;
    auto platform = std::make_shared<FakePlatform>();
    const service::Config config = watchdogConfig();
    // true selects console mode.
    service::managedService handle(program, config, platform, true);

    const MaybeError error = handle.Run();
    EXPECT_EQ(error ? error->Text() : "", c.runError);
    EXPECT_EQ(platform->waits, c.waits);
    EXPECT_EQ(program.Calls(), c.calls);
  }
}

TEST(Run, LoggerIsTheConsoleLoggerInConsoleModeAndTheSystemLogOtherwise) {
  FakeProgram program;
  auto platform = std::make_shared<FakePlatform>();
  const service::Config config = watchdogConfig();
  service::managedService console(program, config, platform, true);
  service::managedService managed(program, config, platform, false);

  auto consoleLogger = console.Logger({});
  ASSERT_TRUE(consoleLogger.Ok());
  // Console mode returns the shared ConsoleLogger object itself. Service mode passes the
  // platform's open failure through.
  EXPECT_EQ(consoleLogger.Value(), service::ConsoleLogger());
  auto systemLogger = managed.Logger({});
  ASSERT_FALSE(systemLogger.Ok());
  EXPECT_EQ(systemLogger.Err().Text(), "no system log here");
}

}  // namespace
}  // namespace watchdog::testing
