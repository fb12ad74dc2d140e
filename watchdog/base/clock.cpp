/*
 * Provides the machine's steady clock as one process-wide Clock, and Ticker, which waits only
 * through a Clock and a Context so that either can be swapped.
 */
#include "base/clock.h"

#include <cassert>

namespace watchdog {

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(const Context& ctx, TimePoint when) const override { return !ctx.WaitUntil(when); }
};

}  // namespace

const Clock& SystemClock() {
  static const SteadyClock clock;
  return clock;
}

Ticker::Ticker(const Clock& clock, Clock::Duration period)
    : clock_(clock), period_(period), next_(clock.Now() + period) {
  assert(period > Clock::Duration::zero());
}

bool Ticker::Wait(const Context& ctx) {
  if (ctx.Done() || !clock_.SleepUntil(ctx, next_)) return false;
  // Skips the periods that passed while the caller was busy: with a period of 10 and Now 25 past
  // next_, missed is 2 and next_ moves 30 ahead.
  const auto missed = (clock_.Now() - next_) / period_;
  next_ += period_ * (missed + 1);
  return true;
}

}  // namespace watchdog
