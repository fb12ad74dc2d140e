/*
 * Tests choosing a service system and creating services. ChooseSystem takes candidate systems, and
 * ChosenSystem yields one whose Detect is true, or nullptr when none is. New fails without a
 * chosen system or without Config.Name. A Service's String follows its Config, and
 * SystemdNotifyMessage turns a status into systemd's notify text.
 */
#include "service/service.h"

#include <gtest/gtest.h>

#include "fake_program.h"
#include "service/service_linux.h"
#include "service/systemd_status.h"

namespace watchdog::testing {
namespace {

// Never detected and refuses to create services. It leaves ChooseSystem with no usable candidate.
class NotHere final : public service::System {
 public:
  bool Detect() const override { return false; }
  bool Interactive() const override { return true; }
  Result<std::unique_ptr<service::Service>> New(service::Interface&, const service::Config&) const override {
    return Error("not here");
  }
  std::string String() const override { return "not-here"; }
};

TEST(New, RefusesAConfigurationWithoutNameAndWorksOnlyWithAChosenSystem) {
  FakeProgram program;
  service::Config named;
  named.Name = "watchdog";

  // The chosen system is process-wide state. Each test sets it before calling New.
  service::ChooseSystem({std::make_shared<NotHere>()});
  EXPECT_EQ(service::ChosenSystem(), nullptr);
  auto none = service::New(program, named);
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Err().Text(), "No service system detected.");

  // Expects the Linux system to be detected where the tests run.
  service::ChooseSystem({std::make_shared<NotHere>(), service::LinuxSystem()});
  ASSERT_NE(service::ChosenSystem(), nullptr);
  EXPECT_EQ(service::ChosenSystem()->String(), "linux-systemd");
  // The Name check comes after a system has been chosen, so this fails on the name and not on the
  // system.
  auto unnamed = service::New(program, service::Config{});
  ASSERT_FALSE(unnamed.Ok());
  EXPECT_EQ(unnamed.Err().Text(), "Config.Name field is required.");
  EXPECT_TRUE(service::New(program, named).Ok());
}

TEST(Service, StringIsTheDisplayNameElseTheName) {
  FakeProgram program;
  service::ChooseSystem({service::LinuxSystem()});
  service::Config config;
  config.Name = "watchdog";
  // The service keeps the Config by reference, so config must outlive it, and later edits show
  // through.
  auto plain = service::New(program, config);
  ASSERT_TRUE(plain.Ok());
  EXPECT_EQ(plain.Value()->String(), "watchdog");
  config.DisplayName = "Tray Watchdog Service";
  EXPECT_EQ(plain.Value()->String(), "Tray Watchdog Service");  // a reference, not a copy
}

TEST(SystemdNotifyMessage, TellsReadinessStoppingAndTheExitCodes) {
  using service::State;
  // Running adds READY=1 and StopPending adds STOPPING=1, and every status gets a STATUS line. The
  // accepts flags do not appear. StoppedStatus with {true, 2} names the service-specific code.
  const std::pair<service::ServiceStatus, std::string> cases[] = {
      {{.state = State::StartPending}, "STATUS=Starting"},
      {{.state = State::Running, .accepts = 5}, "READY=1\nSTATUS=Running"},
      {{.state = State::StopPending}, "STOPPING=1\nSTATUS=Stopping"},
      {{.state = State::Stopped}, "STATUS=Stopped"},
      {service::StoppedStatus({true, 2}), "STATUS=Stopped with service-specific exit code 2"},
  };
  for (const auto& [status, message] : cases) EXPECT_EQ(service::SystemdNotifyMessage(status), message);
}

}  // namespace
}  // namespace watchdog::testing
