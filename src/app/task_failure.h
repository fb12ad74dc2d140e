#pragma once

#include <exception>
#include <string>

namespace corvane::app {

// The completion handler of a task that nobody waits for: an exception that
// escapes it is logged at ERROR with the task's name, and the process goes on.
class LogTaskFailure {
 public:
  explicit LogTaskFailure(std::string task) : task_(std::move(task)) {}
  void operator()(const std::exception_ptr& failure) const;

 private:
  std::string task_;
};

}  // namespace corvane::app
