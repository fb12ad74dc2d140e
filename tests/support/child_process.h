#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ChildOptions {
  std::vector<std::string> arguments{};                            // after the program path
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of this process's
  bool close_standard_output = false;
  std::optional<unsigned long> open_file_limit{};
};

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` to its end and collects what it wrote.
ChildResult run_child(const std::string& program, const ChildOptions& options);

}  // namespace corvane::testing
