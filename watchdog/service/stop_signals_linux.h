#pragma once

#include <signal.h>

namespace watchdog::service {

// The signals that end the program in order, in console and in service mode:
// SIGTERM (systemd's Stop and Shutdown, and kill's default), SIGINT (Ctrl+C),
// SIGQUIT (Ctrl+\) and SIGHUP (the terminal closed). Their default action
// would end the process and leave every tray it started running.
sigset_t StopSignals();

}  // namespace watchdog::service
