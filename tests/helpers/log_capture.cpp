/*
 * Replaces the process-wide logger with one in-memory list: logging::enabled accepts every level
 * and target, and logging::record appends level, target and message under one mutex and wakes any
 * waiter. A LogCapture empties that shared list when it is built, then returns copies of it,
 * filters them by target, or blocks until a given line appears. All captures read the same list,
 * so building a new capture also clears what an older one sees.
 */
#include "log_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Stands in for the process-wide logger in this test program, so tests can
// read back exactly what was logged.
namespace corvane {
namespace {

// Guards log_lines for every reader and writer, including wait_for's predicate.
std::mutex log_mutex;
std::condition_variable log_grew;
std::vector<testing::LogLine> log_lines;

}  // namespace

namespace logging {

bool enabled(Level, std::string_view) {
  return true;
}

void record(Level level, std::string_view target, const std::source_location&, std::string message,
            std::initializer_list<Field>) {
  const std::lock_guard lock(log_mutex);
  // The source location and the fields are dropped, so tests compare only level, target and
  // message.
  log_lines.push_back({level, std::string(target), std::move(message)});
  // Wakes any wait_for so it can search the grown list again.
  log_grew.notify_all();
}

}  // namespace logging

namespace testing {

void PrintTo(const LogLine& line, std::ostream* out) {
  static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  *out << kNames[static_cast<int>(line.level)] << ' ' << line.target << ": " << line.message;
}

LogCapture::LogCapture() {
  const std::lock_guard lock(log_mutex);
  // Clears the single shared list.
  log_lines.clear();
}

std::vector<LogLine> LogCapture::lines() const {
  const std::lock_guard lock(log_mutex);
  return log_lines;
}

std::vector<LogLine> LogCapture::lines(std::string_view target) const {
  auto all = lines();
  std::erase_if(all, [target](const LogLine& line) { return line.target != target; });
  return all;
}

bool LogCapture::wait_for(const LogLine& line) const {
  std::unique_lock lock(log_mutex);
  // The list is searched again on each notification; at the ten-second limit the result is whether
  // the line is there by then.
  return log_grew.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::find(log_lines.begin(), log_lines.end(), line) != log_lines.end();
  });
}

}  // namespace testing
}  // namespace corvane
