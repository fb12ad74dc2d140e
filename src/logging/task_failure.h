#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvane::logging {

// The completion handler of a task that nobody waits for: an exception that
// escapes it is logged at ERROR under `target` with the task's name, and the
// process goes on.
class LogTaskFailure {
 public:
  LogTaskFailure(std::string_view target, std::string task) : target_(target), task_(std::move(task)) {}
  void operator()(const std::exception_ptr& failure) const;

 private:
  std::string_view target_;
  std::string task_;
};

}  // namespace corvane::logging
