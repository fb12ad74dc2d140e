/*
 * Drives a program either from the console or under the service manager. From the console it
 * starts the program, waits for the interrupt and stops it; under the manager it runs through
 * Dispatch with Execute as the handler. Execute reports StartPending, Running and StopPending, and
 * turns a failed start or stop into service-specific code 1 or 2. The error itself is kept under
 * errSync_ because Execute runs on the dispatcher's thread, and Run returns it ahead of the
 * dispatcher's own result.
 */
#include "service/managed_service.h"

namespace watchdog::service {

namespace {

constexpr std::uint32_t kStartFailed = 1;
constexpr std::uint32_t kStopFailed = 2;

}  // namespace

Result<std::shared_ptr<service::Logger>> managedService::Logger(ErrorSink errs) {
  if (interactive_) return ConsoleLogger();
  return SystemLogger(std::move(errs));
}

Result<std::shared_ptr<service::Logger>> managedService::SystemLogger(ErrorSink errs) {
  return platform_->OpenSystemLogger(config_.Name, std::move(errs));
}

std::string managedService::String() const {
  return config_.DisplayName.empty() ? config_.Name : config_.DisplayName;
}

void managedService::setError(MaybeError error) {
  const std::lock_guard lock(errSync_);
  stopStartErr_ = std::move(error);
}

MaybeError managedService::getError() {
  const std::lock_guard lock(errSync_);
  return stopStartErr_;
}

MaybeError managedService::Run() {
  // Cleared first so that an error from an earlier run is not returned for this one.
  setError(std::nullopt);
  if (interactive_) return runConsole();

  auto manager = platform_->ConnectManager();
  MaybeError dispatched =
      manager.Ok()
          ? Dispatch(*manager.Value(),
                     [this](const std::vector<std::string>& args, RequestQueue& requests,
                            const StatusReporter& changes) { return Execute(args, requests, changes); })
          : MaybeError(manager.Err());
  if (MaybeError error = getError()) return error;
  return dispatched;
}

MaybeError managedService::runConsole() {
  const auto interrupt = platform_->SubscribeInterrupt();
  // A failed start returns at once, without calling Stop and without waiting.
  if (MaybeError error = i_.Start(*this)) return error;
  interrupt->Wait();
  return i_.Stop(*this);
}

ExitCodes managedService::Execute(const std::vector<std::string>& /*args*/, RequestQueue& requests,
                                  const StatusReporter& changes) {
  changes({.state = State::StartPending});
  if (MaybeError error = i_.Start(*this)) {
    setError(std::move(error));
    return {.serviceSpecific = true, .code = kStartFailed};
  }
  changes({.state = State::Running, .accepts = accept::Stop | accept::Shutdown});

  for (;;) {
    const ChangeRequest request = requests.Take();
    switch (request.cmd) {
      case control::Interrogate:
        // Interrogate re-reports the status the dispatcher last recorded, unchanged.
        changes(request.currentStatus);
        break;
      case control::Stop:
      case control::Shutdown:
        changes({.state = State::StopPending});
        if (MaybeError error = stopFor(request.cmd)) {
          setError(std::move(error));
          return {.serviceSpecific = true, .code = kStopFailed};
        }
        return {};
      // Any request other than these three leaves the loop waiting for the next one.
      default:
        break;
    }
  }
}

MaybeError managedService::stopFor(std::uint32_t cmd) {
  if (cmd == control::Shutdown) {
    // Shutdown is passed to Shutdown only when the program implements Shutdowner; otherwise the
    // program stops as it would for Stop.
    if (auto* shutdowner = dynamic_cast<Shutdowner*>(&i_)) return shutdowner->Shutdown(*this);
  }
  return i_.Stop(*this);
}

}  // namespace watchdog::service
