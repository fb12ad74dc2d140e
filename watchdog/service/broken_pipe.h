#pragma once

namespace watchdog::service {

// From here on a write to a pipe or socket whose reader has gone fails with an
// error instead of ending the process: a closed log pipe costs log lines,
// never the trays that the program would stop on its way out.
void IgnoreBrokenPipes();

}  // namespace watchdog::service
