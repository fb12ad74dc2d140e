/*
 * Runs the two start-up steps in turn, turning an exception from either into an error result so
 * both are reported alike. The second step starts whether or not the first succeeded, and only its
 * failure is logged.
 */
#include "platform_setup/startup_task.h"

#include <exception>

#include "logging/log.h"

namespace corvane::platform_setup {
namespace {

constexpr const char* kTarget = "tessary_lib";

// A step that throws fails like one that answers an error.
asio::awaitable<Result<void>> run_step(const StartupStep& step) {
  try {
    co_return co_await step();
  } catch (const std::exception& error) {
    co_return Error(error.what());
  }
}

}  // namespace

asio::awaitable<void> startup_task(StartupStep setup_platform, StartupStep keep_grpc_alive) {
  if (auto setup = co_await run_step(setup_platform); setup)
    LOG_INFO(kTarget, "Platform setup completed");
  else
    LOG_ERROR(kTarget, "Failed to setup platform: {}", setup.error());

  if (auto kept = co_await run_step(keep_grpc_alive); !kept)
    LOG_ERROR(kTarget, "Failed to start grpc manager: {}", kept.error());
}

}  // namespace corvane::platform_setup
