#include "log_capture.h"

namespace watchdog::testing {

namespace {
constexpr std::size_t kTimestampLength = sizeof("2026/12/17 04:12:20 ") - 1;
}

Logger LogCapture::logger(Level minimum) {
  return Logger(
      [this](std::string_view line) {
        const std::lock_guard lock(mutex_);
        line.remove_prefix(std::min(line.size(), kTimestampLength));
        if (line.ends_with('\n')) line.remove_suffix(1);
        lines_.emplace_back(line);
      },
      std::chrono::system_clock::now, minimum);
}

std::vector<std::string> LogCapture::lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace watchdog::testing
