/*
 * Provides a settable clock for tests. set stores a time as its tick count and makes the clock
 * readable again, set_unreadable makes now() return nothing, and utc builds times from calendar
 * parts.
 */
#pragma once

#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace corvane::testing {

// A clock that shows what the test sets; "unreadable" after set_unreadable().
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::UtcTime now = {}) { set(now); }

  void set(platform::UtcTime now) {
    now_ = now.time_since_epoch().count();
    readable_ = true;
  }
  void set_unreadable() { readable_ = false; }

  std::optional<platform::UtcTime> now() const override {
    if (!readable_) return std::nullopt;
    return platform::UtcTime(platform::UtcTime::duration(now_.load()));
  }

 private:
  // Stored as atomics so the test can set the clock while the code under test reads it from
  // another thread.
  std::atomic<platform::UtcTime::rep> now_{0};
  std::atomic<bool> readable_{true};
};

// A UTC time from its parts, microseconds included.
inline platform::UtcTime utc(int year, unsigned month, unsigned day, int hours = 0, int minutes = 0,
                             int seconds = 0, int microseconds = 0) {
  using namespace std::chrono;
  // Hours, minutes, seconds and microseconds are added as durations, so values past their usual
  // range roll over. For example, utc(y, m, d, 1, 2, 3, 4) lies 3,723,000,004 microseconds after
  // that day's midnight.
  return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) + hours * 1h +
         minutes * 1min + seconds * 1s + microseconds * 1us;
}

}  // namespace corvane::testing
