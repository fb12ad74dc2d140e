#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace corvane::testing {

// One record as tests compare it: level, target and message.
struct LogLine {
  logging::Level level;
  std::string target;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

void PrintTo(const LogLine& line, std::ostream* out);

inline LogLine debug(std::string target, std::string message) {
  return {logging::Level::debug, std::move(target), std::move(message)};
}
inline LogLine info(std::string target, std::string message) {
  return {logging::Level::info, std::move(target), std::move(message)};
}
inline LogLine warn(std::string target, std::string message) {
  return {logging::Level::warn, std::move(target), std::move(message)};
}
inline LogLine error(std::string target, std::string message) {
  return {logging::Level::error, std::move(target), std::move(message)};
}

// The process-wide logger of a test program: takes every record, TRACE up,
// without colour, and keeps it in memory. The first capture installs it; a test
// program cannot install another logger afterwards. A new capture starts empty.
class LogCapture {
 public:
  LogCapture();

  static LogCapture& instance();

  // The records so far, each in its full multi-line layout.
  std::vector<std::string> records() const;
  std::vector<LogLine> lines() const;
  std::vector<LogLine> lines(std::string_view target) const;
  // Waits (at most ten seconds) until `line` has been logged; true when it has.
  bool wait_for(const LogLine& line) const;
  void clear();
};

}  // namespace corvane::testing
