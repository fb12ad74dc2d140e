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
  context.run();
}

// Index of the first record holding `text`, or the number of records.
std::size_t position_of(std::string_view text) {
  const auto records = testing::LogCapture::instance().records();
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].find(text) != std::string::npos) return i;
  return records.size();
}

struct StartupCase {
  std::string_view name;
  Result<void> setup;
  Result<void> keep_alive;
  std::string_view setup_line;
  std::optional<std::string_view> keep_alive_line;
};

const StartupCase kStartupCases[] = {
    {"setup succeeds",
     {},
     Error("loop ended"),
     "INFO tessary_lib: Platform setup completed\n",
     "ERROR tessary_lib: Failed to start grpc manager: loop ended\n"},
    {"setup fails",
     Error("no network"),
     {},
     "ERROR tessary_lib: Failed to setup platform: no network\n",
     std::nullopt},
    {"setup throws",
     Error("throw"),
     {},
     "ERROR tessary_lib: Failed to setup platform: step threw\n",
     std::nullopt},
};

TEST(StartupTask, LogsTheSetupThenAlwaysRunsTheKeepAliveLoop) {
  for (const auto& c : kStartupCases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture::instance().clear();
    bool kept_alive = false;
    run(step(c.setup), keep_alive_that_logs(c.keep_alive, &kept_alive));
    EXPECT_TRUE(kept_alive);
    const auto setup_at = position_of(c.setup_line);
    const auto records = testing::LogCapture::instance().records();
    ASSERT_LT(setup_at, records.size()) << "missing: " << c.setup_line;
    EXPECT_LT(setup_at, position_of("keep-alive pass"));
    if (c.keep_alive_line) {
      EXPECT_LT(position_of(*c.keep_alive_line), records.size());
    }
    EXPECT_EQ(position_of("Failed to start grpc manager"),
              c.keep_alive_line ? position_of(*c.keep_alive_line) : records.size());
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
  EXPECT_LT(position_of("ERROR tessary_lib: Failed to setup platform: failed to create the HTTPS client\n"),
            position_of("keep-alive pass"));
  EXPECT_TRUE(runner.runs.empty());
}

}  // namespace
}  // namespace corvane::platform_setup
