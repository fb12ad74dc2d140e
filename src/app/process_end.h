#pragma once

#include <string_view>

namespace corvane::app {

// Ends the process with `status` after flushing standard output, without
// running static destructors that live threads might still be using.
[[noreturn]] void end_process(int status);

// A start-up failure: `message` and a line break on standard error (nothing
// logged), then the end of the process with status 101.
[[noreturn]] void fatal_startup_error(std::string_view message);

}  // namespace corvane::app
