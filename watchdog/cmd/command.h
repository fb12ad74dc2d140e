#pragma once

#include <string>

#include "base/error.h"
#include "cmd/program.h"
#include "config/paths.h"

namespace watchdog::cmd {

// Reads the command line and runs what it asks for; the process's exit status:
// 0 for the service's orderly end, "version", help and completion, 1 for any
// error of the command line, a refused tray-path or a fatal start-up failure.
int Execute(int argc, const char* const* argv, const EngineBuilder& build);

// The root command's pre-run check of the tray path.
MaybeError validateTrayPath(const std::string& trayPath);

// The same check of the default tray path, made from PROGRAMFILES: a refusal
// for a relative path names the variable and its value.
MaybeError validateDefaultTrayPath(const config::Paths& paths);

}  // namespace watchdog::cmd
