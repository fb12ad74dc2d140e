#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace corvane::testing {

struct LogLine {
  logging::Level level;
  std::string target;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

void PrintTo(const LogLine& line, std::ostream* out);

// This test program's log: every event of every level is kept in memory. A
// capture starts empty and sees what was logged while it lives.
class LogCapture {
 public:
  LogCapture();
  std::vector<LogLine> lines() const;
  std::vector<LogLine> lines(std::string_view target) const;
  // Waits (at most ten seconds) until `line` has been logged; true when it has.
  bool wait_for(const LogLine& line) const;
};

inline LogLine debug(std::string target, std::string message) {
  return {logging::Level::debug, std::move(target), std::move(message)};
}
inline LogLine error(std::string target, std::string message) {
  return {logging::Level::error, std::move(target), std::move(message)};
}

}  // namespace corvane::testing
