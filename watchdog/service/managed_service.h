#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/controls.h"
#include "service/dispatcher.h"
#include "service/service.h"

namespace watchdog::service {

// Waits for the console's interrupt. Made before the program starts, so that
// an interrupt that comes early is kept; it stays in force until the process
// ends, so later interrupts are ignored.
class ConsoleInterrupt {
 public:
  virtual ~ConsoleInterrupt() = default;
  virtual void Wait() = 0;
};

// What a service handle needs of its operating system.
class ServicePlatform {
 public:
  virtual ~ServicePlatform() = default;

  virtual std::unique_ptr<ConsoleInterrupt> SubscribeInterrupt() const = 0;
  // The service manager's connection for one run; failing is the dispatcher's
  // own failure.
  virtual Result<std::unique_ptr<ServiceManager>> ConnectManager() const = 0;
  virtual Result<std::shared_ptr<service::Logger>> OpenSystemLogger(const std::string& name,
                                                                    ErrorSink errs) const = 0;
};

// The service handle of every platform: the program's start and stop, driven
// from the console or by the service manager's controls.
class managedService final : public Service {
 public:
  managedService(Interface& program, const Config& config, std::shared_ptr<const ServicePlatform> platform,
                 bool interactive)
      : i_(program), config_(config), platform_(std::move(platform)), interactive_(interactive) {}

  Result<std::shared_ptr<service::Logger>> Logger(ErrorSink errs) override;
  MaybeError Run() override;
  std::string String() const override;
  Result<std::shared_ptr<service::Logger>> SystemLogger(ErrorSink errs) override;

  // The service handler that the dispatcher runs; `args` are ignored.
  ExitCodes Execute(const std::vector<std::string>& args, RequestQueue& requests,
                    const StatusReporter& changes);

  void setError(MaybeError error);
  MaybeError getError();

 private:
  MaybeError runConsole();
  MaybeError stopFor(std::uint32_t cmd);

  Interface& i_;
  const Config& config_;
  std::shared_ptr<const ServicePlatform> platform_;
  bool interactive_;
  std::mutex errSync_;
  MaybeError stopStartErr_;
};

}  // namespace watchdog::service
