#pragma once

#include <chrono>

#include "base/context.h"

namespace watchdog {

// Monotonic time, and waiting on it, behind an interface so that tests can
// drive time by hand.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Waits until Now() reaches `when` or `ctx` ends; false when `ctx` ended first.
  virtual bool SleepUntil(const Context& ctx, TimePoint when) const = 0;
};

// The steady clock of the machine.
const Clock& SystemClock();

// A periodic timer. Its first tick comes one period after construction; ticks
// stay aligned with that moment. At most one tick is pending: the ticks that
// pass while the caller is busy elsewhere collapse into one that Wait takes
// at once, and the rest are dropped.
class Ticker {
 public:
  Ticker(const Clock& clock, Clock::Duration period);

  // Takes the next tick, waiting for it when none is pending; false when `ctx`
  // ended first.
  bool Wait(const Context& ctx);

 private:
  const Clock& clock_;
  Clock::Duration period_;
  Clock::TimePoint next_;
};

}  // namespace watchdog
