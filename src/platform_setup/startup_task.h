#pragma once

#include <asio/awaitable.hpp>
#include <functional>

#include "base/result.h"

namespace corvane::platform_setup {

// An asynchronous step of start-up: provisioning, or the agent link's keep-alive loop.
using StartupStep = std::function<asio::awaitable<Result<void>>()>;

// Provisions the platform, logs how that went, then runs the keep-alive loop
// whatever the outcome, so the agent link never stays off silently.
asio::awaitable<void> startup_task(StartupStep setup_platform, StartupStep keep_grpc_alive);

}  // namespace corvane::platform_setup
