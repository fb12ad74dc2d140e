/*
 * Runs the service handler on its own thread while the calling thread forwards the manager's
 * control requests into a RequestQueue, each with the status StatusBoard last recorded. When the
 * handler returns, its thread calls Interrupt, so NextControl yields none and the loop ends. After
 * the join, the first report failure, then a control failure, then the handler's exit code decide
 * the final Stopped report and the result.
 */
#include "service/dispatcher.h"

#include <mutex>
#include <thread>

namespace watchdog::service {

namespace {

// The status last reported, and the first failure to report one. The handler's
// task writes both; the dispatching task reads them.
class StatusBoard {
 public:
  explicit StatusBoard(ServiceManager& manager, RequestQueue& requests)
      : manager_(manager), requests_(requests) {}

  void Report(const ServiceStatus& status) {
    const std::lock_guard lock(mutex_);
    // After the first refused report every later one is dropped, since Stopped has already been
    // sent.
    if (failure_) return;
    if (auto failure = manager_.Report(status)) {
      failure_ = std::move(failure);
      (void)manager_.Report(
          StoppedStatus({.serviceSpecific = true, .code = failure_->code.value_or(ErrorExceptionInService)}));
      // The Stop carries the last status the manager accepted, not the refused one.
      requests_.Push({control::Stop, last_});
      return;
    }
    last_ = status;
  }

  ServiceStatus Last() {
    const std::lock_guard lock(mutex_);
    return last_;
  }

  std::optional<ReportFailure> Failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  ServiceManager& manager_;
  RequestQueue& requests_;
  std::mutex mutex_;
  ServiceStatus last_;
  std::optional<ReportFailure> failure_;
};

}  // namespace

MaybeError Dispatch(ServiceManager& manager, const Handler& handler) {
  RequestQueue requests;
  StatusBoard board(manager, requests);
  // Written by the handler's thread and read only after the join.
  ExitCodes exit;
  std::thread handling([&] {
    exit = handler({}, requests, [&board](const ServiceStatus& status) { board.Report(status); });
    manager.Interrupt();
  });
  MaybeError controlFailure;
  for (;;) {
    auto cmd = manager.NextControl();
    if (!cmd.Ok()) {
      // No Stop could reach the handler any more: it is asked to stop now.
      controlFailure = cmd.Err();
      requests.Push({control::Stop, board.Last()});
      break;
    }
    if (!cmd.Value()) break;
    requests.Push({*cmd.Value(), board.Last()});
  }
  handling.join();

  if (auto failure = board.Failure()) return Wrap("failed to report the service's status", failure->error);
  if (controlFailure) {
    // The handler's own failure code is kept; a clean exit becomes 1064, so Stopped still reports
    // a failure.
    const ExitCodes failed =
        exit.code != 0 ? exit : ExitCodes{.serviceSpecific = true, .code = ErrorExceptionInService};
    (void)manager.Report(StoppedStatus(failed));
    return Wrap("failed to receive the service's control requests", *controlFailure);
  }
  if (auto failure = manager.Report(StoppedStatus(exit))) {
    return Wrap("failed to report the service's status", failure->error);
  }
  return std::nullopt;
}

}  // namespace watchdog::service
