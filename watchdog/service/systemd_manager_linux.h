#pragma once

#include <memory>

#include "base/result.h"
#include "service/dispatcher.h"

namespace watchdog::service {

// systemd as the service manager: status goes out through sd_notify, and
// SIGTERM, which stands for both Stop and Shutdown, comes in as Stop. Blocks
// SIGTERM for the calling task and the tasks it starts later.
Result<std::unique_ptr<ServiceManager>> ConnectSystemd();

}  // namespace watchdog::service
