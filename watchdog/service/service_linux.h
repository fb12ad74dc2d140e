#pragma once

#include <memory>
#include <string>

#include "service/service.h"
#include "service/syslog_logger_linux.h"

namespace watchdog::service {

// The Linux system: a systemd unit of Type=notify in service mode, the stop
// signals ending either mode, and the system log at `logSocket`.
std::shared_ptr<const System> LinuxSystem(std::string logSocket = std::string(kSystemLogSocket));

}  // namespace watchdog::service
