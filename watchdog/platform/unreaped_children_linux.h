#pragma once

#include <cstdint>

namespace watchdog::platform {

// Takes over `pidfd`, of the child `pid` of the watchdog that still runs,
// until ReapEndedChildren has reaped the child; closes it when a descriptor of
// that child is held already.
void KeepUntilReaped(std::uint32_t pid, int pidfd);

}  // namespace watchdog::platform
