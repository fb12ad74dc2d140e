#pragma once

#include <chrono>
#include <optional>

namespace corvane::platform {

using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The wall clock in UTC.
class Clock {
 public:
  virtual ~Clock() = default;
  // Now; nullopt when the clock cannot be read.
  virtual std::optional<UtcTime> now() const = 0;
};

const Clock& system_clock();

}  // namespace corvane::platform
