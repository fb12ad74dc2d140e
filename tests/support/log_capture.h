#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

// The process-wide logger of a test program: takes every record, TRACE up,
// without colour. The first call installs it; a test program cannot install
// another logger afterwards.
class LogCapture {
 public:
  static LogCapture& instance();

  // The records so far, each in its full multi-line layout.
  std::vector<std::string> records() const;
  void clear();
};

}  // namespace corvane::testing
