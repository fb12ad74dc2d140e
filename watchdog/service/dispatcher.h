#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "service/controls.h"

namespace watchdog::service {

// A status report the service manager refused, with the system's error code
// when the failure carries one.
struct ReportFailure {
  Error error;
  std::optional<std::uint32_t> code;
};

// The service manager as the dispatcher sees it: it takes status reports and
// hands out control requests.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  virtual std::optional<ReportFailure> Report(const ServiceStatus& status) = 0;
  // Waits for the next control request; none once Interrupt was called, an
  // error when the requests can no longer be received.
  virtual Result<std::optional<std::uint32_t>> NextControl() = 0;
  // Ends the wait of NextControl, from another task.
  virtual void Interrupt() = 0;
};

// The service handler: runs the program, reports its status and answers the
// control requests until it ends.
using Handler = std::function<ExitCodes(const std::vector<std::string>& args, RequestQueue& requests,
                                        StatusReporter changes)>;

// Runs `handler` on a task of its own, passes it every control request of
// `manager` with the status last reported, and reports Stopped with the
// handler's exit code when it ends. When a status cannot be reported, Stopped
// is reported at once with the failure's code and the handler is asked to
// stop; when control requests can no longer be received, the handler is asked
// to stop and Stopped follows once it has. Either way the program ends before
// this returns, and the failure is the result.
MaybeError Dispatch(ServiceManager& manager, const Handler& handler);

}  // namespace watchdog::service
