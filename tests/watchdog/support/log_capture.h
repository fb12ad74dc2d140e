#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"

namespace watchdog::testing {

// A logger whose lines are kept, without their date and time, for tests.
class LogCapture {
 public:
  Logger logger(Level minimum = Level::Info);

  // The lines written so far, each without its "YYYY/MM/DD HH:MM:SS " prefix
  // and line feed.
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace watchdog::testing
