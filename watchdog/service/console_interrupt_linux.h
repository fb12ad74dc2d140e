#pragma once

#include <memory>

#include "service/managed_service.h"

namespace watchdog::service {

// The stop signals (SIGINT and SIGQUIT for Ctrl+C and Ctrl+\, SIGTERM, and
// SIGHUP when the terminal closes) as the console's interrupt. They are
// blocked from here on for the calling task and the tasks it starts later.
std::unique_ptr<ConsoleInterrupt> SubscribeConsoleInterrupt();

}  // namespace watchdog::service
