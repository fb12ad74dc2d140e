#pragma once

namespace watchdog::platform {

// Takes over `pidfd`, of a child of the watchdog that still runs, until
// ReapEndedChildren has reaped the child.
void KeepUntilReaped(int pidfd);

}  // namespace watchdog::platform
