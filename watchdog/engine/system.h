#pragma once

#include <string>

#include "engine/process.h"

// The operating system's sessions and tray processes, which the engine uses
// unless it is given others. The platform library defines them.

namespace watchdog {

// The active user sessions, in the order the system lists them.
Result<Sessions> findActiveSessions();

// The running processes whose executable's file name equals `name` exactly
// (case-sensitive), or whose executable is the file that `trayPath` leads to
// through any symbolic links, in the order the system lists them.
Result<Processes> findProcessesByName(const Context& ctx, const std::string& name,
                                      const std::string& trayPath);

}  // namespace watchdog
