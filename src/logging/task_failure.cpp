/*
 * Logs an exception that escaped a task at error level, with its message when it derives from
 * std::exception; a null pointer means the task succeeded and logs nothing.
 */
#include "logging/task_failure.h"

#include "logging/log.h"

namespace corvane::logging {

void LogTaskFailure::operator()(const std::exception_ptr& failure) const {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    LOG_ERROR(target_, "Task {} failed: {}", task_, error.what());
  } catch (...) {
    LOG_ERROR(target_, "Task {} failed with an unknown exception", task_);
  }
}

}  // namespace corvane::logging
