#include "support/log_capture.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "logging/logger.h"
#include "platform/clock.h"

namespace corvane::testing {
namespace {

class CaptureSink final : public logging::Sink {
 public:
  void write(std::string_view record, const std::optional<platform::UtcTime>&) override {
    std::lock_guard lock(mutex_);
    records_.emplace_back(record);
  }

  std::vector<std::string> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> records_;
};

CaptureSink& installed_sink() {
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

LogCapture& LogCapture::instance() {
  static LogCapture capture;
  installed_sink();
  return capture;
}

std::vector<std::string> LogCapture::records() const {
  return installed_sink().records();
}

void LogCapture::clear() {
  installed_sink().clear();
}

}  // namespace corvane::testing
