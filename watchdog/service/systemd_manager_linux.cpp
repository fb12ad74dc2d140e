/*
 * Connects the service dispatcher to systemd. ConnectSystemd blocks the stop signals and opens a
 * signalfd for them plus an eventfd, and the systemdManager owns both. NextControl waits on the
 * two: a stop signal becomes control::Stop, and a write from Interrupt makes it return no control,
 * so another task can end the wait. Report sends each status change to systemd through sd_notify.
 */
#include "service/systemd_manager_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "service/stop_signals_linux.h"
#include "service/systemd_status.h"

namespace watchdog::service {

namespace {

class systemdManager final : public ServiceManager {
 public:
  systemdManager(int signals, int interrupted) : signals_(signals), interrupted_(interrupted) {}
  // Both descriptors are owned and closed here, which is why copying is deleted.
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
    // sd_notify returns a negative errno, which is negated both for the error text and for the
    // numeric code.
    return ReportFailure{Wrap("sd_notify", SystemError(-result)), static_cast<std::uint32_t>(-result)};
  }

  Result<std::optional<std::uint32_t>> NextControl() override {
    pollfd fds[2] = {{.fd = signals_, .events = POLLIN, .revents = 0},
                     {.fd = interrupted_, .events = POLLIN, .revents = 0}};
    for (;;) {
      // A timeout of -1 waits without limit; EINTR restarts the wait.
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Wrap("poll", SystemError(errno));
      }
      // A broken descriptor stays broken: waiting on would never end.
      for (const auto& entry : fds) {
        if ((entry.revents & POLLNVAL) != 0) return Wrap("poll", SystemError(EBADF));
        if ((entry.revents & (POLLERR | POLLHUP)) != 0) return Wrap("poll", SystemError(EIO));
      }
      // An interrupt wins over a pending signal when both are ready; the eventfd is never read, so
      // it stays readable and every later call also returns at once.
      if (fds[1].revents != 0) return std::optional<std::uint32_t>();
      signalfd_siginfo info{};
      // Each read takes one queued signal, and any signal in the set means Stop, whichever it is.
      const ssize_t length = read(signals_, &info, sizeof info);
      if (length == static_cast<ssize_t>(sizeof info)) return std::optional<std::uint32_t>(control::Stop);
      // A short read or EAGAIN falls through and loops back to poll.
      if (length < 0 && errno != EINTR && errno != EAGAIN) return Wrap("read", SystemError(errno));
    }
  }

  void Interrupt() override {
    // Adds 1 to the eventfd's counter, which makes it readable; the result of the write is
    // ignored.
    const std::uint64_t one = 1;
    (void)!write(interrupted_, &one, sizeof one);
  }

 private:
  int signals_;
  int interrupted_;
};

}  // namespace

std::unique_ptr<ServiceManager> SystemdManagerOver(int signals, int interrupted) {
  return std::make_unique<systemdManager>(signals, interrupted);
}

Result<std::unique_ptr<ServiceManager>> ConnectSystemd() {
  const sigset_t stop = StopSignals();
  // The signals must be blocked before the signalfd can receive them, or they would take their
  // default action; pthread_sigmask returns its error instead of setting errno.
  if (const int error = pthread_sigmask(SIG_BLOCK, &stop, nullptr); error != 0) {
    return Wrap("failed to block the stop signals", SystemError(error));
  }
  // -1 asks for a new signalfd for this set.
  const int signals = signalfd(-1, &stop, SFD_CLOEXEC);
  if (signals < 0) return Wrap("failed to receive the stop signals", SystemError(errno));
  const int interrupted = eventfd(0, EFD_CLOEXEC);
  if (interrupted < 0) {
    const int error = errno;
    // The signalfd is closed here because no manager owns it yet.
    close(signals);
    return Wrap("failed to create an event", SystemError(error));
  }
  return SystemdManagerOver(signals, interrupted);
}

}  // namespace watchdog::service
