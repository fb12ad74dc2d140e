#pragma once

#include "engine/system.h"
#include "platform/system.h"

namespace watchdog {

// The active sessions that `system` lists, each able to start a process as its user.
Result<Sessions> findActiveSessions(const platform::SessionSystem& system);

}  // namespace watchdog
