/*
 * Captures every log record of the process for tests by installing, once, a logger whose only
 * output is an in-memory sink. LogCapture is a single process-wide instance that clears the sink
 * when first created. It returns records either raw or parsed into level, target and message.
 * wait_for blocks until a parsed record equals the expected line, waking each time the sink
 * receives a record.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "logging/logger.h"
#include "platform/clock.h"

namespace corvane::testing {
namespace {

// Each name is padded to five characters and indexed by the Level value, because parse_record
// reads the level as a fixed five-character field.
constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};

// Reads level, target and message back out of an uncoloured record: the first
// line is "  <time> <level> <target>: <message>", and the message runs up to
// the "    at" line.
LogLine parse_record(std::string_view record) {
  // A level that matches no name stays trace.
  LogLine line{logging::Level::trace, {}, {}};
  // Tracing "  T ERROR net: lost\n    at f": the space after T is at 3, so the level is "ERROR".
  // The target starts at 10 and ends at the ": " at 13, giving "net", and the message is "lost".
  // Without an "    at" line, the message runs to the end.
  const auto time_end = record.find(' ', 2);
  const auto level = record.substr(time_end + 1, 5);
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i)
    if (level == kLevelNames[i]) line.level = static_cast<logging::Level>(i);
  const auto target_start = time_end + 7;
  const auto target_end = record.find(": ", target_start);
  line.target = record.substr(target_start, target_end - target_start);
  const auto message_start = target_end + 2;
  const auto message_end = record.find("\n    at ", message_start);
  line.message = record.substr(message_start, message_end - message_start);
  return line;
}

class CaptureSink final : public logging::Sink {
 public:
  void write(std::string_view record, const std::optional<platform::UtcTime>&) override {
    const std::lock_guard lock(mutex_);
    records_.emplace_back(record);
    // Wakes wait_for so it rechecks the new record.
    grew_.notify_all();
  }

  std::vector<std::string> records() const {
    const std::lock_guard lock(mutex_);
    return records_;
  }

  bool wait_for(const LogLine& line) {
    std::unique_lock lock(mutex_);
    // Waits at most ten seconds, reparsing every record each time write signals. Returns false if
    // no match appears in time.
    return grew_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(records_.begin(), records_.end(),
                         [&](const std::string& record) { return parse_record(record) == line; });
    });
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable grew_;
  std::vector<std::string> records_;
};

CaptureSink& installed_sink() {
  // Initialized once per process. The logger takes ownership of the sink and only a raw pointer is
  // kept here. If another logger is already installed, the lambda throws and the next call tries
  // again.
  static CaptureSink* const sink = [] {
    auto owned = std::make_unique<CaptureSink>();
    CaptureSink* raw = owned.get();
    std::vector<logging::Output> outputs;
    outputs.push_back({logging::Filter({{"", logging::Level::trace}}), false, std::move(owned)});
    if (!logging::install(std::make_unique<logging::Logger>(platform::system_clock(), std::move(outputs))))
      throw std::logic_error("another process-wide logger is installed already");
    return raw;
  }();
  return *sink;
}

}  // namespace

void PrintTo(const LogLine& line, std::ostream* out) {
  *out << kLevelNames[static_cast<std::size_t>(line.level)] << ' ' << line.target << ": " << line.message;
}

// Discards whatever was captured before the single instance was created.
LogCapture::LogCapture() { installed_sink().clear(); }

LogCapture& LogCapture::instance() {
  static LogCapture capture;
  return capture;
}

std::vector<std::string> LogCapture::records() const { return installed_sink().records(); }

std::vector<LogLine> LogCapture::lines() const {
  std::vector<LogLine> lines;
  for (const auto& record : records()) lines.push_back(parse_record(record));
  return lines;
}

std::vector<LogLine> LogCapture::lines(std::string_view target) const {
  auto all = lines();
  // Keeps only lines whose target matches exactly.
  std::erase_if(all, [target](const LogLine& line) { return line.target != target; });
  return all;
}

bool LogCapture::wait_for(const LogLine& line) const { return installed_sink().wait_for(line); }

void LogCapture::clear() { installed_sink().clear(); }

}  // namespace corvane::testing
