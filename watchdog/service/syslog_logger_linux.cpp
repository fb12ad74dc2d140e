/*
 * Sends log records as datagrams over a Unix socket, in the local syslog form. Open connects
 * first, so a log that is missing is a failure at start. Write formats each record with the
 * injected clock and the process ID. Then send transmits it under a mutex and reconnects once when
 * the log's reader has gone, and any failure goes both to the caller and to the ErrorSink when one
 * is set.
 */
#include "service/syslog_logger_linux.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace watchdog::service {

namespace {

// Syslog's priority is facility times 8 plus severity, so the daemon facility 3 becomes 24 in the
// high bits.
constexpr int kFacilityDaemon = 3 << 3;

// Maps to syslog severities 3, 4 and 6; Info, for example, gives 24|6 = 30, so its datagram starts
// with "<30>".
int priority(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return kFacilityDaemon | 3;
    case Severity::Warning:
      return kFacilityDaemon | 4;
    case Severity::Info:
      return kFacilityDaemon | 6;
  }
  // Reached only for a value outside the enumeration, which is then sent as an error.
  return kFacilityDaemon | 3;
}

// A datagram socket connected to `path`, or the failure's errno.
Result<int> connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null, so a path exactly as long as sun_path is refused
  // too.
  if (path.size() >= sizeof address.sun_path) {
    return Wrap("failed to connect to the system log at " + path, SystemError(ENAMETOOLONG));
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Wrap("failed to open a socket for the system log", SystemError(errno));
  // Connecting a datagram socket fixes its destination: later sends need no address and fail when
  // nothing listens there.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    return Wrap("failed to connect to the system log at " + path, SystemError(error));
  }
  return fd;
}

}  // namespace

Result<std::shared_ptr<syslogLogger>> syslogLogger::Open(std::string socketPath, std::string identifier,
                                                         ErrorSink errs, WallClock now) {
  auto fd = connectTo(socketPath);
  if (!fd.Ok()) return fd.Err();
  return std::shared_ptr<syslogLogger>(new syslogLogger(std::move(socketPath), std::move(identifier),
                                                        std::move(errs), std::move(now), fd.Value()));
}

syslogLogger::syslogLogger(std::string socketPath, std::string identifier, ErrorSink errs, WallClock now,
                           int fd)
    : socketPath_(std::move(socketPath)),
      identifier_(std::move(identifier)),
      errs_(std::move(errs)),
      now_(std::move(now)),
      fd_(fd) {}

syslogLogger::~syslogLogger() {
  if (fd_ >= 0) close(fd_);
}

std::string syslogLogger::Format(Severity severity, std::chrono::system_clock::time_point when,
                                 std::string_view identifier, long pid, std::string_view text) {
  // The month's name in English whatever the locale, as syslog readers expect.
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The day is space-padded to width 2 and the time is local, e.g. "Mar  5 14:03:09".
  const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(when));
  return fmt::format("<{}>{} {:2} {:%H:%M:%S} {}[{}]: {}", priority(severity),
                     kMonths[static_cast<std::size_t>(local.tm_mon)], local.tm_mday, local, identifier, pid,
                     text);
}

MaybeError syslogLogger::Write(Severity severity, std::string_view text) {
  // The timestamp and the PID are taken for each record, so the clock given to Open sets every
  // timestamp.
  MaybeError failure = send(Format(severity, now_(), identifier_, static_cast<long>(getpid()), text));
  // The sink is called in addition to returning the failure, and only when a sink was given.
  if (failure && errs_) errs_(*failure);
  return failure;
}

MaybeError syslogLogger::send(const std::string& datagram) {
  // The lock keeps concurrent writers off fd_, which the reconnect below replaces.
  const std::lock_guard lock(mutex_);
  // MSG_NOSIGNAL makes a broken socket an error return rather than SIGPIPE.
  if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return std::nullopt;
  const int error = errno;
  // Any other error is returned without a retry.
  if (error != ECONNREFUSED && error != ENOTCONN) {
    return Wrap("failed to write to the system log", SystemError(error));
  }
  // The log's reader was restarted: its socket is a new one.
  auto fd = connectTo(socketPath_);
  if (!fd.Ok()) return Wrap("failed to write to the system log", fd.Err());
  // The old descriptor is closed only once the new one is connected, so a failed reconnect leaves
  // fd_ in place for the next write to try again.
  close(fd_);
  fd_ = fd.Value();
  // Only one retry; a second failure is returned.
  if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return std::nullopt;
  return Wrap("failed to write to the system log", SystemError(errno));
}

}  // namespace watchdog::service
