/*
 * Completion handler for detached tasks: rethrows the captured exception to log its message with
 * the task's name; a null pointer, meaning a normal finish, logs nothing.
 */
#include "app/task_failure.h"

#include "logging/log.h"

namespace corvane::app {

void LogTaskFailure::operator()(const std::exception_ptr& failure) const {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    LOG_ERROR("tessary_lib", "Task {} failed: {}", task_, error.what());
  } catch (...) {
    LOG_ERROR("tessary_lib", "Task {} failed with an unknown exception", task_);
  }
}

}  // namespace corvane::app
