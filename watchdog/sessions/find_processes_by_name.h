#pragma once

#include "engine/system.h"
#include "platform/system.h"

namespace watchdog {

// The running processes that `system` finds under the executable file name
// `name`, each held open; never the calling process itself.
Result<Processes> findProcessesByName(const Context& ctx, const std::string& name,
                                      const platform::ProcessSystem& system);

}  // namespace watchdog
