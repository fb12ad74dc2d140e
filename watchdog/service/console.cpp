/*
 * Formats each record as prefix, local time and text, such as 'I: 14:03:07 started', through the
 * injected writer and clock.
 */
#include "service/console.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "base/standard_error.h"

namespace watchdog::service {

namespace {

std::string_view prefix(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "E: ";
    case Severity::Warning:
      return "W: ";
    case Severity::Info:
      return "I: ";
  }
  // A severity outside the three named ones is marked as an error.
  return "E: ";
}

}  // namespace

consoleLogger::consoleLogger() : consoleLogger(WriteStandardError, std::chrono::system_clock::now) {}

MaybeError consoleLogger::Write(Severity severity, std::string_view text) {
  const std::time_t now = std::chrono::system_clock::to_time_t(now_());
  std::string line = fmt::format("{}{:%H:%M:%S} {}", prefix(severity), fmt::localtime(now), text);
  // Text that already ends in a line feed does not get a second one.
  if (line.back() != '\n') line += '\n';
  writer_(line);
  return std::nullopt;
}

}  // namespace watchdog::service
