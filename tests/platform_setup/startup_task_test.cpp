/*
 * Checks startup_task, which is given a setup step and a keep-alive step as coroutines and run to
 * completion on an asio io_context. Each case compares the captured log line by line with its
 * expected sequence. A setup success or failure is logged first, the keep-alive step runs in every
 * case, and a keep-alive failure is logged after its pass. A second test wires setup_platform with
 * an HTTPS-client factory that always fails. It checks that this failure is logged just before the
 * keep-alive pass and that no installer ran.
 */
#include "platform_setup/startup_task.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <stdexcept>

#include "logging/log.h"
#include "platform_setup/provisioning_fakes.h"
#include "platform_setup/setup_platform.h"

namespace corvane::platform_setup {
namespace {

// A step that answers `result`, or throws when it carries the text "throw".
StartupStep step(Result<void> result, bool* ran = nullptr) {
  return [result, ran]() -> asio::awaitable<Result<void>> {
    if (ran != nullptr) *ran = true;
    // The exception is thrown inside the coroutine, so the setup throws case checks that
    // startup_task logs it as a failure carrying the exception's text.
    if (!result && result.error().text() == "throw") throw std::runtime_error("step threw");
    co_return result;
  };
}

StartupStep keep_alive_that_logs(Result<void> result, bool* ran) {
  return [result, ran]() -> asio::awaitable<Result<void>> {
    *ran = true;
    LOG_INFO("tessary_lib::connection::grpc", "keep-alive pass");
    co_return result;
  };
}

void run(StartupStep setup, StartupStep keep_alive) {
  asio::io_context context;
  asio::co_spawn(context, startup_task(std::move(setup), std::move(keep_alive)), asio::detached);
  // run returns once the detached coroutine finishes, since it is the only work on the context.
  context.run();
}

using testing::error;
using testing::info;
using testing::LogLine;

const LogLine kKeepAlivePass = info("tessary_lib::connection::grpc", "keep-alive pass");

struct StartupCase {
  std::string_view name;
  Result<void> setup;
  Result<void> keep_alive;
  std::vector<LogLine> logged;  // in this order
};

const StartupCase kStartupCases[] = {
    {"setup succeeds", {}, {}, {info("tessary_lib", "Platform setup completed"), kKeepAlivePass}},
    {"setup fails",
     Error("no network"),
     {},
     {error("tessary_lib", "Failed to setup platform: no network"), kKeepAlivePass}},
    {"setup throws",
     Error("throw"),
     {},
     {error("tessary_lib", "Failed to setup platform: step threw"), kKeepAlivePass}},
    {"keep-alive loop fails",
     {},
     Error("loop ended"),
     {info("tessary_lib", "Platform setup completed"), kKeepAlivePass,
      error("tessary_lib", "Failed to start grpc manager: loop ended")}},
};

TEST(StartupTask, LogsTheSetupThenAlwaysRunsTheKeepAliveLoop) {
  for (const auto& c : kStartupCases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture::instance().clear();
    bool kept_alive = false;
    run(step(c.setup), keep_alive_that_logs(c.keep_alive, &kept_alive));
    EXPECT_TRUE(kept_alive);
    EXPECT_EQ(testing::LogCapture::instance().lines(), c.logged);
  }
}

TEST(StartupTask, HttpsClientThatCannotBeCreatedStillLeadsToTheKeepAliveLoop) {
  testing::LogCapture::instance().clear();
  const testing::FakeRegistration missing(false);
  auto temp_folder = platform::make_temp_folder(std::filesystem::temp_directory_path());
  testing::FakeInstallerRunner runner;
  const ProvisioningServices services{
      missing,
      [](const platform::HttpsSettings&) -> Result<std::unique_ptr<platform::HttpClient>> {
        return Error("failed to create the HTTPS client");
      },
      *temp_folder, platform::system_signature_verifier(), runner};
  bool kept_alive = false;
  run([&] { return setup_platform(services, product_provisioning_settings()); },
      keep_alive_that_logs({}, &kept_alive));
  EXPECT_TRUE(kept_alive);
  const auto lines = testing::LogCapture::instance().lines();
  // Only the last two lines are checked, the setup failure then the keep-alive pass; earlier log
  // lines from provisioning are left open.
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2],
            error("tessary_lib", "Failed to setup platform: failed to create the HTTPS client"));
  EXPECT_EQ(lines.back(), kKeepAlivePass);
  EXPECT_TRUE(runner.runs.empty());
}

}  // namespace
}  // namespace corvane::platform_setup
