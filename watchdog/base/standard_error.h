#pragma once

#include <string_view>

namespace watchdog {

// Standard error as the watchdog's log: one writer for every line the
// process logs there, so their order holds, and a log that cannot take more
// (a pipe whose reader stalls, a stuck journal) costs lines, never a pass or
// a stop. Lines wait in a bounded buffer; those that do not fit are dropped,
// and a WARN line "dropped log lines" with their `count` follows once the log
// takes more.
void WriteStandardError(std::string_view line);

// At the end of the run: waits until the lines written so far are out, or
// standard error has taken nothing for a moment.
void FlushStandardError();

// The platform's write of all of `bytes` to standard error, blocking as long
// as that takes; false when they cannot be written (the reader has gone).
bool WriteAllToStandardError(std::string_view bytes);

}  // namespace watchdog
