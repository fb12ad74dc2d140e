/*
 * Implements FakeClock with one mutex and one condition variable, notified on each change. Advance
 * moves the time, SleepUntil keeps its deadline in sleepers_ while it waits, and WaitForSleeper
 * lets a test block until a sleeper's deadline is still ahead.
 */
#include "fake_clock.h"

namespace watchdog::testing {

Clock::TimePoint FakeClock::Now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

bool FakeClock::SleepUntil(const Context& ctx, TimePoint when) const {
  std::unique_lock lock(mutex_);
  const auto sleeper = sleepers_.insert(when);
  changed_.notify_all();
  changed_.wait(lock, ctx.StopToken(), [&] { return now_ >= when; });
  sleepers_.erase(sleeper);
  changed_.notify_all();
  return now_ >= when;
}

void FakeClock::Advance(Duration by) {
  const std::lock_guard lock(mutex_);
  now_ += by;
  changed_.notify_all();
}

std::optional<Clock::TimePoint> FakeClock::WaitForSleeper(std::chrono::seconds guard) const {
  std::unique_lock lock(mutex_);
  const auto idle = [&] { return !sleepers_.empty() && *sleepers_.rbegin() > now_; };
  if (!changed_.wait_for(lock, guard, idle)) return std::nullopt;
  return *sleepers_.rbegin();
}

}  // namespace watchdog::testing
