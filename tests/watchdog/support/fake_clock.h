#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "base/clock.h"

namespace watchdog::testing {

// A clock that moves only when a test advances it. Sleepers wake when the
// time they wait for is reached or their context ends.
class FakeClock final : public Clock {
 public:
  TimePoint Now() const override;
  bool SleepUntil(const Context& ctx, TimePoint when) const override;

  void Advance(Duration by);

  // Waits (up to a real-time guard) until a task sleeps for a moment still
  // ahead, i.e. has finished its work and is idle; that moment, or nothing
  // when the guard ran out.
  std::optional<TimePoint> WaitForSleeper(std::chrono::seconds guard = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  TimePoint now_{std::chrono::hours(1000)};
  mutable std::multiset<TimePoint> sleepers_;
};

}  // namespace watchdog::testing
