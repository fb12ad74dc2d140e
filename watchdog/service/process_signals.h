#pragma once

namespace watchdog::service {

// Once, at start-up, before the process has a second task. From then on a
// write to a pipe or socket whose reader has gone fails with an error instead
// of ending the process: a closed log pipe costs log lines, never the trays
// that the program stops on its way out. And the signals that stop the
// program are held for every task until the console's interrupt or the
// service manager takes them, so one that comes early stops the program in
// order once it runs, rather than ending the process.
void PrepareProcessSignals();

}  // namespace watchdog::service
