#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logging/filter.h"
#include "logging/log.h"
#include "logging/span.h"
#include "platform/clock.h"

namespace corvane::logging {

// Everything a record shows, gathered by the thread that logs.
struct Record {
  std::optional<platform::UtcTime> time;
  Level level = Level::info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  std::string_view file;
  std::uint_least32_t line = 0;
  std::optional<std::string_view> thread_name;
  std::uint64_t thread_number = 0;
  const SpanNode* spans = nullptr;  // innermost first
};

// "2025-08-01T14:34:56.123456Z", or "<unknown time>".
std::string format_timestamp(const std::optional<platform::UtcTime>& time);

// The record's lines, ending with an empty line; only the spans that
// `span_filter` lets through are shown. `colour` adds terminal escapes.
std::string format_record(const Record& record, const Filter& span_filter, bool colour);

}  // namespace corvane::logging
