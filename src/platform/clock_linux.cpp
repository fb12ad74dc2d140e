/*
 * Reads the Linux realtime clock as a UtcTime, through one process-wide instance that is never
 * destroyed.
 */
#include <time.h>

#include "platform/clock.h"

namespace corvane::platform {
namespace {

class LinuxClock final : public Clock {
 public:
  std::optional<UtcTime> now() const override {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    // Nanoseconds are truncated to microseconds: 123456789 ns becomes 123456 µs.
    return UtcTime(std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                          std::chrono::nanoseconds(now.tv_nsec)));
  }
};

}  // namespace

const Clock& system_clock() {
  // Never deleted, so the reference stays valid even for code that runs during static destruction.
  static const auto* const clock = new LinuxClock();
  return *clock;
}

}  // namespace corvane::platform
