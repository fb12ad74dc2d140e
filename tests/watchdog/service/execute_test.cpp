/*
 * Tests managedService::Execute, which reports statuses through a callback, calls the program's
 * Start, takes control requests from a queue until a stopping one, then calls Stop and returns
 * exit codes. Each case fills the RequestQueue before Execute runs, so every control is already
 * waiting. Every reported status is collected, and the reports, FakeProgram's call log, the exit
 * codes and the error kept on the handle are compared with the case. A second test checks that a
 * program implementing Shutdowner receives Shutdown instead of Stop.
 */
#include <gtest/gtest.h>

#include "fake_program.h"
#include "service/managed_service.h"

namespace watchdog::testing {
namespace {

using service::ExitCodes;
using service::ServiceStatus;
using service::State;
namespace control = service::control;

// Control codes Execute has no handling for. The "unknown controls are ignored" case expects them
// to cause no report and no call.
constexpr std::uint32_t kPause = 2;
constexpr std::uint32_t kUserDefined = 200;

// Running accepts both Stop and Shutdown, combined as bit flags.
const ServiceStatus kStartPending{.state = State::StartPending};
const ServiceStatus kRunning{.state = State::Running,
                             .accepts = service::accept::Stop | service::accept::Shutdown};
const ServiceStatus kStopPending{.state = State::StopPending};

// exit defaults to {} for a clean end. The cases expect {true, 1} when Start fails and {true, 2}
// when Stop fails.
struct ExecuteCase {
  std::string name;
  std::string startError;
  std::string stopError;
  std::vector<std::uint32_t> controls;  // each sent with Running as the current status
  std::vector<ServiceStatus> reports;
  ExitCodes exit;
  std::vector<std::string> calls;
  std::string recordedError;
};

// A failed Start reports only StartPending and skips Stop. Each Interrogate re-reports Running.
// Shutdown sent to a program without its own Shutdown goes to Stop, and a Stop failure there gives
// the same exit codes.
const ExecuteCase kExecuteCases[] = {
    {"start and stop",
     "",
     "",
     {control::Stop},
     {kStartPending, kRunning, kStopPending},
     {},
     {"Start", "Stop"},
     ""},
    {"shutdown without Shutdown stops",
     "",
     "",
     {control::Shutdown},
     {kStartPending, kRunning, kStopPending},
     {},
     {"Start", "Stop"},
     ""},
    {"start fails", "no engine", "", {}, {kStartPending}, {true, 1}, {"Start"}, "no engine"},
    {"stop fails",
     "",
     "stuck",
     {control::Stop},
     {kStartPending, kRunning, kStopPending},
     {true, 2},
     {"Start", "Stop"},
     "stuck"},
    {"shutdown fails like stop",
     "",
     "stuck",
     {control::Shutdown},
     {kStartPending, kRunning, kStopPending},
     {true, 2},
     {"Start", "Stop"},
     "stuck"},
    {"interrogate reports the current status again and keeps running",
     "",
     "",
     {control::Interrogate, control::Interrogate, control::Stop},
     {kStartPending, kRunning, kRunning, kRunning, kStopPending},
     {},
     {"Start", "Stop"},
     ""},
    {"unknown controls are ignored",
     "",
     "",
     {kPause, 0, kUserDefined, control::Stop},
     {kStartPending, kRunning, kStopPending},
     {},
     {"Start", "Stop"},
     ""},
};

TEST(Execute, ReportsStatusAndEndsWithExitCodes) {
  for (const auto& c : kExecuteCases) {
    SCOPED_TRACE(c.name);
    FakeProgram program;
    program.startError = c.startError;
    program.stopError = c.stopError;
    service::Config config;
    config.Name = "watchdog";
    // No platform is passed, because Execute receives its queue and report callback directly.
    // false selects non-console mode, as in the run tests.
    service::managedService handle(program, config, nullptr, false);
    service::RequestQueue requests;
    // Each request carries kRunning as the current status, which Interrogate reports back.
    for (const auto cmd : c.controls) requests.Push({cmd, kRunning});
    std::vector<ServiceStatus> reports;

    const ExitCodes exit =
        handle.Execute({"ignored"}, requests, [&](const ServiceStatus& s) { reports.push_back(s); });

    EXPECT_EQ(exit, c.exit);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(program.Calls(), c.calls);
    // The handle keeps the program's error text, while the exit codes carry only a number.
    const MaybeError recorded = handle.getError();
    EXPECT_EQ(recorded ? recorded->Text() : "", c.recordedError);
  }
}

// Reports are not checked here. What matters is that Shutdown reached the program, Stop was never
// called and the exit codes stayed clean.
TEST(Execute, ShutdownGoesToAProgramsShutdown) {
  FakeShutdowner program;
  service::Config config;
  config.Name = "watchdog";
  service::managedService handle(program, config, nullptr, false);
  service::RequestQueue requests;
  requests.Push({control::Shutdown, kRunning});

  EXPECT_EQ(handle.Execute({}, requests, [](const ServiceStatus&) {}), ExitCodes{});
  EXPECT_EQ(program.shutdowns, 1);
  EXPECT_EQ(program.program.Calls(), std::vector<std::string>{"Start"});
}

}  // namespace
}  // namespace watchdog::testing
