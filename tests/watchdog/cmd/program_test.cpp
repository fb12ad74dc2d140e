/*
 * Tests cmd::program's Start and Stop, and cmd::serviceEntry, against fake engines over a fake
 * machine and fake service systems. FakeEngines writes an installation type into a file-backed
 * registry and adds one session. Its builder makes a processWatchdog over the fake system, applies
 * the program's options, and records the environment, whether the resource is the flag-file
 * resource, and how many engines were built. The program tests check that Start returns before the
 * engine's first pass and that Stop ends the engine along with the tray processes it started. The
 * service entry tests check exit codes and the lines written to standard error or the system log
 * when creating the service, creating its logger, or running it fails.
 */
#include "cmd/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <latch>
#include <regex>

#include "cmd/service_entry.h"
#include "config/agent_resource.h"
#include "fake_system.h"
#include "registry/file_registry_linux.h"
#include "service/managed_service.h"
#include "service/service_linux.h"
#include "temp_folder.h"

namespace watchdog::testing {
namespace {

// A service handle that the program ignores.
class NoService final : public service::Service {
 public:
  // Both logger factories fail with "none", while Run succeeds at once without doing anything.
  Result<std::shared_ptr<service::Logger>> Logger(service::ErrorSink) override { return Error("none"); }
  MaybeError Run() override { return std::nullopt; }
  std::string String() const override { return "none"; }
  Result<std::shared_ptr<service::Logger>> SystemLogger(service::ErrorSink) override { return Error("none"); }
};

// Builds engines over a fake machine with one session of "alice", and keeps
// what the program asked for.
class FakeEngines {
 public:
  // The registry value carries a sz: prefix; the Server Core test below expects no process
  // listings with its value.
  explicit FakeEngines(std::string installationType = "Client") {
    registry_.Write(R"(SOFTWARE/Microsoft/Windows NT/CurrentVersion/InstallationType)",
                    "sz:" + installationType);
    system->AddSession("alice");
  }

  cmd::EngineBuilder Builder() {
    // Each call builds a new engine. The program's options are applied after the registry is set,
    // so an option could still replace it.
    return [this](std::string command, std::shared_ptr<MonitoredResource> resource,
                  const std::vector<WatchdogOption>& options) {
      auto engine = std::make_unique<processWatchdog>(std::move(command), system->Resource(),
                                                      system->Finder(), system->Sessions());
      engine->registry = std::make_shared<FileRegistryStore>(registry_.path());
      for (const auto& option : options) option(*engine);
      // Copied after the options run, so it holds whatever environment they set.
      environment = engine->envVars;
      // True when the program passed the agent_resource flag-file resource; the engine itself is
      // given the fake system's resource.
      resourceIsTheFlagFile = dynamic_cast<agent_resource::AgentResource*>(resource.get()) != nullptr;
      builds++;
      return engine;
    };
  }

  std::shared_ptr<FakeSystem> system = FakeSystem::Make();
  EnvironmentVariables environment;
  bool resourceIsTheFlagFile = false;
  int builds = 0;

 private:
  // The registry's backing folder exists for as long as the fixture does.
  TempFolder registry_;
};

TEST(Program, StopWithoutStartReturnsAtOnce) {
  FakeEngines engines;
  cmd::program program(engines.Builder());
  NoService s;
  // Stop before any Start returns at once and builds no engine.
  EXPECT_FALSE(program.Stop(s));
  EXPECT_EQ(engines.builds, 0);
}

TEST(Program, StopRightAfterStartEndsTheEngineAndItsTrayProcesses) {
  FakeEngines engines;
  cmd::program program(engines.Builder());
  NoService s;
  ASSERT_FALSE(program.Start(s));
  EXPECT_FALSE(program.Stop(s));

  EXPECT_EQ(engines.builds, 1);
  for (const auto& action : engines.system->Actions()) {
    // Actions look like "start alice <pid>": skipping the 12 characters of "start alice " leaves
    // the pid.
    if (action.rfind("start alice ", 0) != 0) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(action.substr(12)));
    EXPECT_FALSE(engines.system->Alive(pid)) << action;
  }
}

TEST(Program, StartReturnsBeforeTheEnginesFirstPass) {
  FakeEngines engines;
  std::latch release(1);
  // The engine's first listing blocks until release is counted down, so Start can return only if
  // it does not wait for that pass.
  engines.system->DuringNextListing([&release] { release.wait(); });
  cmd::program program(engines.Builder());
  NoService s;

  ASSERT_FALSE(program.Start(s));
  release.count_down();
  EXPECT_FALSE(program.Stop(s));
  // Once released, the pass starts one tray process for alice, pid 100 in the fake, and Stop then
  // kills it.
  EXPECT_EQ(engines.system->Actions(), (std::vector<std::string>{"start alice 100", "kill 100"}));
}

TEST(Program, StopCompletesAtOnceWhenTheEngineDecidedNotToRun) {
  FakeEngines engines("Server Core");
  cmd::program program(engines.Builder());
  NoService s;
  ASSERT_FALSE(program.Start(s));
  EXPECT_FALSE(program.Stop(s));
  // With Server Core the engine never lists processes before Stop.
  EXPECT_EQ(engines.system->Listings(), 0);
}

TEST(Program, TrayProcessesGetSystemRootAloneAndTheFlagFileDecides) {
  // Runs once with SystemRoot unset and once with it set; either way the tray environment must
  // hold SystemRoot alone, empty when unset.
  for (const char* systemRoot : {static_cast<const char*>(nullptr), "/opt/windows"}) {
    SCOPED_TRACE(systemRoot == nullptr ? "unset" : systemRoot);
    if (systemRoot == nullptr) {
      unsetenv("SystemRoot");
    } else {
      setenv("SystemRoot", systemRoot, 1);
    }
    FakeEngines engines;
    cmd::program program(engines.Builder());
    NoService s;
    ASSERT_FALSE(program.Start(s));
    ASSERT_FALSE(program.Stop(s));
    EXPECT_EQ(engines.environment,
              (EnvironmentVariables{{"SystemRoot", systemRoot == nullptr ? "" : systemRoot}}));
    EXPECT_TRUE(engines.resourceIsTheFlagFile);
  }
  // Leaves SystemRoot unset so later tests do not see the value.
  unsetenv("SystemRoot");
}

TEST(ServiceEntry, FatalLinesWhenTheServiceOrItsLoggerCannotBeMade) {
  FakeEngines engines;

  // No service systems are offered, so creating the service fails and the line goes to standard
  // error.
  service::StartUp({}, Result<bool>(false));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cmd::serviceEntry(engines.Builder()), 1);
  EXPECT_TRUE(std::regex_match(::testing::internal::GetCapturedStderr(),
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed creating service )"
                                          R"(error=No service system detected\.\n)")));

  // This Linux system's log path does not exist: the service can be made, but its logger cannot
  // connect.
  service::StartUp({service::LinuxSystem("/nonexistent-watchdog-test/log")}, Result<bool>(true));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cmd::serviceEntry(engines.Builder()), 1);
  EXPECT_TRUE(
      std::regex_match(::testing::internal::GetCapturedStderr(),
                       std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed creating logger error=failed )"
                                  R"(to connect to the system log at /nonexistent-watchdog-test/log: No )"
                                  R"(such file or directory\n)")));
  // Neither failure gets as far as building an engine.
  EXPECT_EQ(engines.builds, 0);
}

// A service system whose manager cannot be reached, so that Run fails, and
// whose system log keeps what it is given or refuses it.
class UnreachableManager final : public service::System, public service::ServicePlatform {
 public:
  std::string logError;  // non-empty: writing to the log fails with it
  mutable std::vector<std::string> logged;

  bool Detect() const override { return true; }
  bool Interactive() const override { return false; }
  Result<std::unique_ptr<service::Service>> New(service::Interface& program,
                                                const service::Config& config) const override {
    // The aliasing shared_ptr has an empty owner, so it never deletes the system; the system must
    // outlive the service.
    return std::unique_ptr<service::Service>(std::make_unique<service::managedService>(
        program, config, std::shared_ptr<const service::ServicePlatform>(std::shared_ptr<void>(), this),
        false));
  }
  std::string String() const override { return "unreachable"; }

  std::unique_ptr<service::ConsoleInterrupt> SubscribeInterrupt() const override { return nullptr; }
  Result<std::unique_ptr<service::ServiceManager>> ConnectManager() const override {
    // Connecting to the manager always fails, and the test below expects this text in the logged
    // run failure.
    return Error("failed to block SIGTERM: Invalid argument");
  }
  Result<std::shared_ptr<service::Logger>> OpenSystemLogger(const std::string&,
                                                            service::ErrorSink) const override {
    return std::shared_ptr<service::Logger>(std::make_shared<Log>(*this));
  }

 private:
  class Log final : public service::Logger {
   public:
    explicit Log(const UnreachableManager& system) : system_(system) {}
    MaybeError Write(service::Severity, std::string_view text) override {
      if (!system_.logError.empty()) return watchdog::Error(system_.logError);
      system_.logged.emplace_back(text);
      return std::nullopt;
    }

   private:
    const UnreachableManager& system_;
  };
};

TEST(ServiceEntry, ARunFailureIsLoggedAndEndsWithStatus0UnlessItCannotBe) {
  FakeEngines engines;
  auto system = std::make_shared<UnreachableManager>();
  // Makes this the system that serviceEntry chooses; the list is reset to empty when the test
  // ends.
  service::ChooseSystem({system});

  ::testing::internal::CaptureStderr();
  // A run failure that reaches the system log ends with status 0 and writes nothing to standard
  // error.
  EXPECT_EQ(cmd::serviceEntry(engines.Builder()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(system->logged, std::vector<std::string>{
                                "failed to run service error=failed to block SIGTERM: Invalid argument"});

  system->logError = "failed to write to the system log: Connection refused";
  ::testing::internal::CaptureStderr();
  // When writing to the log fails too, the failure goes to standard error and the status is 1.
  EXPECT_EQ(cmd::serviceEntry(engines.Builder()), 1);
  EXPECT_TRUE(
      std::regex_match(::testing::internal::GetCapturedStderr(),
                       std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to log error while trying )"
                                  R"(to run service error=failed to write to the system log: Connection )"
                                  R"(refused\n)")));
  service::ChooseSystem({});
}

TEST(ServiceEntry, Configuration) {
  const service::Config& config = cmd::ServiceConfig();
  EXPECT_EQ(config.Name, "watchdog");
  EXPECT_EQ(config.DisplayName, "Tray Watchdog Service");
  EXPECT_EQ(config.Description, "A service that monitors and manages the tray application");
  // The configuration sets no executable, arguments or environment variables.
  EXPECT_TRUE(config.Executable.empty() && config.Arguments.empty() && config.EnvVars.empty());
}

}  // namespace
}  // namespace watchdog::testing
