#include <cstdio>

#include "logging/log.h"

// Placeholder until the process-wide logger lands: everything from INFO up
// goes to standard output in one line.
namespace corvane::logging {

bool enabled(Level level, std::string_view) { return level >= Level::info; }

void record(Level level, std::string_view target, const std::source_location&, std::string message,
            std::initializer_list<Field>) {
  static constexpr const char* kNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
  fmt::print("{} {}: {}\n", kNames[static_cast<int>(level)], target, message);
}

}  // namespace corvane::logging
