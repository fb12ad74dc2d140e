#pragma once

#include "engine/system.h"
#include "platform/system.h"

namespace watchdog {

// The running processes that `system` finds running `tray`, each held open;
// never the calling process itself.
Result<Processes> findProcessesByName(const Context& ctx, const platform::TrayExecutable& tray,
                                      const platform::ProcessSystem& system);

}  // namespace watchdog
