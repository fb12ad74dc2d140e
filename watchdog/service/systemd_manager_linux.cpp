#include "service/systemd_manager_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "service/systemd_status.h"

namespace watchdog::service {

namespace {

class systemdManager final : public ServiceManager {
 public:
  systemdManager(int signals, int interrupted) : signals_(signals), interrupted_(interrupted) {}
  ~systemdManager() override {
    close(signals_);
    close(interrupted_);
  }
  systemdManager(const systemdManager&) = delete;
  systemdManager& operator=(const systemdManager&) = delete;

  std::optional<ReportFailure> Report(const ServiceStatus& status) override {
    // Zero means no one listens (a unit of another type): nothing to report to.
    const int result = sd_notify(0, SystemdNotifyMessage(status).c_str());
    if (result >= 0) return std::nullopt;
    return ReportFailure{Wrap("sd_notify", SystemError(-result)), static_cast<std::uint32_t>(-result)};
  }

  std::optional<std::uint32_t> NextControl() override {
    pollfd fds[2] = {{.fd = signals_, .events = POLLIN, .revents = 0},
                     {.fd = interrupted_, .events = POLLIN, .revents = 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (fds[1].revents != 0) return std::nullopt;
      signalfd_siginfo info{};
      if (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return control::Stop;
    }
  }

  void Interrupt() override {
    const std::uint64_t one = 1;
    (void)!write(interrupted_, &one, sizeof one);
  }

 private:
  int signals_;
  int interrupted_;
};

}  // namespace

Result<std::unique_ptr<ServiceManager>> ConnectSystemd() {
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  if (const int error = pthread_sigmask(SIG_BLOCK, &terminate, nullptr); error != 0) {
    return Wrap("failed to block SIGTERM", SystemError(error));
  }
  const int signals = signalfd(-1, &terminate, SFD_CLOEXEC);
  if (signals < 0) return Wrap("failed to receive SIGTERM", SystemError(errno));
  const int interrupted = eventfd(0, EFD_CLOEXEC);
  if (interrupted < 0) {
    const int error = errno;
    close(signals);
    return Wrap("failed to create an event", SystemError(error));
  }
  return std::unique_ptr<ServiceManager>(std::make_unique<systemdManager>(signals, interrupted));
}

}  // namespace watchdog::service
