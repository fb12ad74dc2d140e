#pragma once

#include <signal.h>

namespace watchdog::service {

// The signals that end the program in order, in console and in service mode:
// SIGTERM (systemd's Stop and Shutdown, and kill's default), SIGINT (Ctrl+C),
// SIGQUIT (Ctrl+\) and SIGHUP (the terminal closed). Their default action
// would end the process and leave every tray it started running.
//
// Less those that the process inherited as ignored (`nohup`, a script's
// background job): whoever started it asked that they not end it, and a held
// signal is taken even while ignored, so they are never held or waited for.
sigset_t StopSignals();

}  // namespace watchdog::service
