/*
 * Builds Stopped statuses from exit codes and hands control requests from the dispatching task to
 * the handler's task in arrival order.
 */
#include "service/controls.h"

namespace watchdog::service {

ServiceStatus StoppedStatus(ExitCodes exit) {
  // Code 0 gives a plain Stopped status; any other code, such as 7, gives 1066 with 7 as the
  // service-specific code.
  if (exit.code == 0) return ServiceStatus{};
  return ServiceStatus{.win32ExitCode = ErrorServiceSpecificError, .serviceSpecificExitCode = exit.code};
}

void RequestQueue::Push(ChangeRequest request) {
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  arrived_.notify_one();
}

ChangeRequest RequestQueue::Take() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !requests_.empty(); });
  const ChangeRequest request = requests_.front();
  requests_.pop_front();
  return request;
}

}  // namespace watchdog::service
