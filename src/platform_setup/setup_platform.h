#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "platform_setup/webview_provisioning.h"

namespace corvane::platform_setup {

// Makes sure the web view runtime is installed, with the system's services and
// the product's settings.
asio::awaitable<Result<void>> setup_platform();

// The same over the given services and settings.
asio::awaitable<Result<void>> setup_platform(ProvisioningServices services, ProvisioningSettings settings);

}  // namespace corvane::platform_setup
