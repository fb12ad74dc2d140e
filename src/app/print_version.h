#pragma once

namespace corvane::app {

// Answers the version query on the console that started the process, or
// silently when there is none, and ends the process with status 0. Sets up no
// logging and starts nothing.
[[noreturn]] void print_version();

}  // namespace corvane::app
