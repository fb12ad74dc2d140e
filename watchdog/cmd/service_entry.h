#pragma once

#include "cmd/program.h"

namespace watchdog::cmd {

// The service configuration of the watchdog.
const service::Config& ServiceConfig();

// Runs the program through the service wrapper until the service manager
// stops it or the console's interrupt; the process's exit status: 0, also
// after a run failure that was logged, or 1 after a fatal line. Its lines on
// standard error are out when it returns, unless that takes nothing more.
int serviceEntry(const EngineBuilder& build);

// Writes "YYYY/MM/DD HH:MM:SS <message> error=<error>" on standard error.
void writeFatalLine(std::string_view message, const Error& error);

}  // namespace watchdog::cmd
