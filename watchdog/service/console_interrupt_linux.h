#pragma once

#include <memory>

#include "service/managed_service.h"

namespace watchdog::service {

// SIGINT (Ctrl+C) and SIGQUIT (Ctrl+\, the console's other break) as the
// console's interrupt. Both are blocked from here on for the calling task and
// the tasks it starts later; SIGTERM and SIGHUP keep their default action.
std::unique_ptr<ConsoleInterrupt> SubscribeConsoleInterrupt();

}  // namespace watchdog::service
