#pragma once

namespace watchdog::service {

// Once, first thing at start-up, before anything is opened: descriptors 0, 1
// and 2 that the process was started without are opened on the null device.
// Left closed, the next file opened would take one of them, and the log (2)
// or a tray's standard streams would land in it.
void OpenStandardDescriptors();

}  // namespace watchdog::service
