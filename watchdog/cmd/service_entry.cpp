/*
 * Runs the program through the service wrapper: runService builds a program from the engine
 * builder, a service around it and that service's logger, then runs the service, and serviceEntry
 * flushes standard error afterwards. A failure before the logger exists, or a failure of the
 * logger itself, is written to standard error as a timestamped line and gives exit status 1. A run
 * failure that the logger records still exits with 0.
 */
#include "cmd/service_entry.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "base/standard_error.h"

namespace watchdog::cmd {

namespace {

constexpr int kFatal = 1;

}  // namespace

const service::Config& ServiceConfig() {
  // The lambda runs once, on the first call; every later call returns the same object.
  static const service::Config config = [] {
    service::Config made;
    made.Name = "watchdog";
    made.DisplayName = "Tray Watchdog Service";
    made.Description = "A service that monitors and manages the tray application";
    return made;
  }();
  return config;
}

void writeFatalLine(std::string_view message, const Error& error) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // The timestamp is local wall time to the second, followed by the message and the error's text.
  const std::string line =
      fmt::format("{:%Y/%m/%d %H:%M:%S} {} error={}\n", fmt::localtime(now), message, error.Text());
  WriteStandardError(line);
}

namespace {

int runService(const EngineBuilder& build) {
  const service::Config& config = ServiceConfig();
  program prg(build);
  auto s = service::New(prg, config);
  if (!s.Ok()) {
    writeFatalLine("failed creating service", s.Err());
    return kFatal;
  }
  auto logger = s.Value()->Logger({});
  if (!logger.Ok()) {
    writeFatalLine("failed creating logger", logger.Err());
    return kFatal;
  }
  if (MaybeError error = s.Value()->Run()) {
    if (MaybeError failure = logger.Value()->Error("failed to run service error=" + error->Text())) {
      writeFatalLine("failed to log error while trying to run service", *failure);
      return kFatal;
    }
  }
  return 0;
}

}  // namespace

int serviceEntry(const EngineBuilder& build) {
  const int status = runService(build);
  // Runs on every path of runService, so any fatal line it wrote reaches standard error before the
  // status is returned.
  FlushStandardError();
  return status;
}

}  // namespace watchdog::cmd
