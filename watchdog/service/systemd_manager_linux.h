#pragma once

#include <memory>

#include "base/result.h"
#include "service/dispatcher.h"

namespace watchdog::service {

// systemd as the service manager: status goes out through sd_notify, and
// SIGTERM, which stands for both Stop and Shutdown, comes in as Stop, as do
// the other stop signals. Blocks them for the calling task and the tasks it
// starts later.
Result<std::unique_ptr<ServiceManager>> ConnectSystemd();

// systemd as the service manager over descriptors that it then owns: one that
// turns readable with each stop signal (a signalfd), and an eventfd for Interrupt.
std::unique_ptr<ServiceManager> SystemdManagerOver(int signals, int interrupted);

}  // namespace watchdog::service
