#pragma once

#include <memory>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "logging/filter.h"
#include "logging/sink.h"
#include "platform/clock.h"

namespace corvane::logging {

// One destination with its own filter and layout.
struct Output {
  Filter filter;
  bool colour = false;
  std::unique_ptr<Sink> sink;
};

// Formats each record once per output that takes it, then writes it with one
// call: no background writer, no buffering beyond one record.
class Logger {
 public:
  Logger(const platform::Clock& clock, std::vector<Output> outputs);

  bool enabled(Level level, std::string_view target) const;
  void record(Level level, std::string_view target, const std::source_location& where,
              std::string_view message, std::span<const Field> fields) const;

 private:
  const platform::Clock& clock_;
  std::vector<Output> outputs_;
};

// Makes `logger` the process-wide logger for the rest of the process; fails
// when one is installed already.
Result<void> install(std::unique_ptr<Logger> logger);

}  // namespace corvane::logging
