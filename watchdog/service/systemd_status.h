#pragma once

#include <string>

#include "service/controls.h"

namespace watchdog::service {

// The notification that tells systemd about `status`: READY=1 once running,
// STOPPING=1 when stopping, and a STATUS= text for `systemctl status`.
std::string SystemdNotifyMessage(const ServiceStatus& status);

}  // namespace watchdog::service
