/*
 * Turns a ServiceStatus into the newline-separated assignments that sd_notify takes; a stopped
 * status puts its exit code in the STATUS text.
 */
#include "service/systemd_status.h"

#include <fmt/format.h>

namespace watchdog::service {

std::string SystemdNotifyMessage(const ServiceStatus& status) {
  switch (status.state) {
    case State::StartPending:
      return "STATUS=Starting";
    case State::Running:
      return "READY=1\nSTATUS=Running";
    case State::StopPending:
      return "STOPPING=1\nSTATUS=Stopping";
    case State::Stopped:
      break;
  }
  // Zero is a clean stop; a service-specific error of 7, for example, gives "STATUS=Stopped with
  // service-specific exit code 7".
  if (status.win32ExitCode == 0) return "STATUS=Stopped";
  if (status.win32ExitCode == ErrorServiceSpecificError) {
    return fmt::format("STATUS=Stopped with service-specific exit code {}", status.serviceSpecificExitCode);
  }
  return fmt::format("STATUS=Stopped with exit code {}", status.win32ExitCode);
}

}  // namespace watchdog::service
