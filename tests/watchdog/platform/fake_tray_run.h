#pragma once

#include <chrono>

#include "platform/process_handle.h"

namespace watchdog::testing {

// Polls until the process has ended; false when it still runs after `limit`.
bool WaitUntilEnded(platform::ProcessHandle& process,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace watchdog::testing
