#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// What passes between the service manager and the service's handler: control
// requests one way, status reports the other. The codes are the service
// control manager's own.

namespace watchdog::service {

enum class State : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

// Control requests. Others may arrive; the handler ignores them.
namespace control {
inline constexpr std::uint32_t Stop = 1;
inline constexpr std::uint32_t Interrogate = 4;
inline constexpr std::uint32_t Shutdown = 5;
}  // namespace control

// The controls a service accepts, as bits.
namespace accept {
inline constexpr std::uint32_t Stop = 1;
inline constexpr std::uint32_t Shutdown = 4;
}  // namespace accept

// The exit code that says "see the service-specific exit code".
inline constexpr std::uint32_t ErrorServiceSpecificError = 1066;
// The service-specific exit code when the service ends for a failure of its
// link to the service manager that carries no code of its own.
inline constexpr std::uint32_t ErrorExceptionInService = 1064;

struct ServiceStatus {
  State state = State::Stopped;
  std::uint32_t accepts = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;

  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// A control request with the status last reported.
struct ChangeRequest {
  std::uint32_t cmd = 0;
  ServiceStatus currentStatus;
};

// What the handler ends with: exit code 0, or a code of its own.
struct ExitCodes {
  bool serviceSpecific = false;
  std::uint32_t code = 0;

  friend bool operator==(const ExitCodes&, const ExitCodes&) = default;
};

// The Stopped status that reports `exit`.
ServiceStatus StoppedStatus(ExitCodes exit);

// Control requests on their way to the handler, taken one at a time in
// arrival order.
class RequestQueue {
 public:
  void Push(ChangeRequest request);
  // Waits for the next request.
  ChangeRequest Take();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ChangeRequest> requests_;
};

// Takes each status the handler reports.
using StatusReporter = std::function<void(const ServiceStatus&)>;

}  // namespace watchdog::service
