#pragma once

#include <span>
#include <string_view>

namespace corvane::app {

// True when the first argument after the program path is exactly "--version",
// "-v" or "version"; everything else, and every later argument, is ignored.
bool asks_for_version(std::span<const std::string_view> arguments);

}  // namespace corvane::app
