#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "service/service_logger.h"

namespace watchdog::service {

// Writes each record as a line on standard error: "E: ", "W: " or "I: ", the
// local time of day (hours:minutes:seconds), a blank and the text.
class consoleLogger final : public Logger {
 public:
  using Writer = std::function<void(std::string_view line)>;
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  consoleLogger();  // standard error and the system clock
  consoleLogger(Writer writer, WallClock now) : writer_(std::move(writer)), now_(std::move(now)) {}

  // Never fails: a line that cannot be written is lost.
  MaybeError Write(Severity severity, std::string_view text) override;

 private:
  Writer writer_;
  WallClock now_;
};

}  // namespace watchdog::service
