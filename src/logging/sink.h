#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/clock.h"

namespace corvane::logging {

// Where an output's formatted records go. `write` is called from any thread,
// once per record; a failed write is dropped silently.
class Sink {
 public:
  virtual ~Sink() = default;
  // `when` is the record's time; nullopt when the clock could not be read.
  virtual void write(std::string_view record, const std::optional<platform::UtcTime>& when) = 0;
};

// Hands every record to a function: standard output in the program.
class FunctionSink final : public Sink {
 public:
  explicit FunctionSink(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  void write(std::string_view record, const std::optional<platform::UtcTime>&) override { write_(record); }

 private:
  std::function<void(std::string_view)> write_;
};

}  // namespace corvane::logging
