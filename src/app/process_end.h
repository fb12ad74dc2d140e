#pragma once

#include <string_view>

namespace corvane::app {

// Ends the process with `status` after flushing standard output, without
// running static destructors that live threads might still be using. A build
// that checks for leaks checks here; a leak ends the process with the checker's status.
[[noreturn]] void end_process(int status);

// Whether the process checks for leaks as it ends (a LeakSanitizer build).
bool checks_for_leaks_at_end();

// A start-up failure: `message` and a line break on standard error (nothing
// logged), then the end of the process with status 101.
[[noreturn]] void fatal_startup_error(std::string_view message);

}  // namespace corvane::app
