#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "service/service_logger.h"

namespace watchdog::service {

// The system log's socket.
inline constexpr std::string_view kSystemLogSocket = "/dev/log";

// Writes each record as one datagram to the system log's socket, in the local
// syslog form "<priority>Mmm dd hh:mm:ss identifier[pid]: text" of the daemon
// facility. Every send is checked, so a log that is gone is a failure to
// write, not a lost record.
class syslogLogger final : public Logger {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Connects to the socket at `socketPath`; fails when it cannot.
  static Result<std::shared_ptr<syslogLogger>> Open(std::string socketPath, std::string identifier,
                                                    ErrorSink errs,
                                                    WallClock now = std::chrono::system_clock::now);
  ~syslogLogger() override;
  syslogLogger(const syslogLogger&) = delete;
  syslogLogger& operator=(const syslogLogger&) = delete;

  MaybeError Write(Severity severity, std::string_view text) override;

  // The datagram for one record.
  static std::string Format(Severity severity, std::chrono::system_clock::time_point when,
                            std::string_view identifier, long pid, std::string_view text);

 private:
  syslogLogger(std::string socketPath, std::string identifier, ErrorSink errs, WallClock now, int fd);
  MaybeError send(const std::string& datagram);

  std::string socketPath_;
  std::string identifier_;
  ErrorSink errs_;
  WallClock now_;
  std::mutex mutex_;
  int fd_;
};

}  // namespace watchdog::service
