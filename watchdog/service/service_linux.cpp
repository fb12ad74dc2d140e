/*
 * Builds the Linux System, which always detects itself; each handle it makes is a managedService
 * over one shared linuxPlatform. That platform supplies the system-specific pieces: the console
 * interrupt for console mode, a systemd connection for service mode, and a syslogLogger on the
 * socket path given to LinuxSystem.
 */
#include "service/service_linux.h"

#include "service/console_interrupt_linux.h"
#include "service/managed_service.h"
#include "service/systemd_manager_linux.h"

namespace watchdog::service {

namespace {

class linuxPlatform final : public ServicePlatform {
 public:
  explicit linuxPlatform(std::string logSocket) : logSocket_(std::move(logSocket)) {}

  std::unique_ptr<ConsoleInterrupt> SubscribeInterrupt() const override {
    return SubscribeConsoleInterrupt();
  }

  Result<std::unique_ptr<ServiceManager>> ConnectManager() const override { return ConnectSystemd(); }

  Result<std::shared_ptr<service::Logger>> OpenSystemLogger(const std::string& name,
                                                            ErrorSink errs) const override {
    auto logger = syslogLogger::Open(logSocket_, name, std::move(errs));
    // A failure is passed on unchanged; on success the syslogLogger pointer is converted to the
    // base Logger type.
    if (!logger.Ok()) return logger.Err();
    return std::shared_ptr<service::Logger>(std::move(logger).Value());
  }

 private:
  std::string logSocket_;
};

class linuxSystem final : public System {
 public:
  explicit linuxSystem(std::string logSocket)
      : platform_(std::make_shared<const linuxPlatform>(std::move(logSocket))) {}

  // Always true, so ChooseSystem never chooses any system offered after this one.
  bool Detect() const override { return true; }
  bool Interactive() const override { return service::Interactive(); }
  // The handle gets the process-wide interactive flag as it stands at this call, which is true if
  // StartUp has not run yet.
  Result<std::unique_ptr<Service>> New(Interface& program, const Config& config) const override {
    return std::unique_ptr<Service>(
        std::make_unique<managedService>(program, config, platform_, Interactive()));
  }
  std::string String() const override { return "linux-systemd"; }

 private:
  std::shared_ptr<const linuxPlatform> platform_;
};

}  // namespace

std::shared_ptr<const System> LinuxSystem(std::string logSocket) {
  return std::make_shared<const linuxSystem>(std::move(logSocket));
}

}  // namespace watchdog::service
