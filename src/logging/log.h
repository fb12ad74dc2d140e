#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace corvane::logging {

// Most verbose first.
enum class Level : std::uint8_t { trace, debug, info, warn, error };

// A named value that an event or span carries beside its message.
struct Field {
  std::string_view name;
  std::string value;
};

// True when some output would record an event of this level and target. The
// macros below ask before they format, so a filtered event costs no formatting.
bool enabled(Level level, std::string_view target);

// Hands the event to the process-wide logger; dropped before one is installed.
void record(Level level, std::string_view target, const std::source_location& where, std::string message,
            std::initializer_list<Field> fields = {});

}  // namespace corvane::logging

#define CORVANE_LOG(level, target, ...)                                          \
  do {                                                                           \
    if (::corvane::logging::enabled(level, target))                              \
      ::corvane::logging::record(level, target, std::source_location::current(), \
                                 ::fmt::format(__VA_ARGS__));                    \
  } while (false)

#define LOG_TRACE(target, ...) CORVANE_LOG(::corvane::logging::Level::trace, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) CORVANE_LOG(::corvane::logging::Level::debug, target, __VA_ARGS__)
#define LOG_INFO(target, ...) CORVANE_LOG(::corvane::logging::Level::info, target, __VA_ARGS__)
#define LOG_WARN(target, ...) CORVANE_LOG(::corvane::logging::Level::warn, target, __VA_ARGS__)
#define LOG_ERROR(target, ...) CORVANE_LOG(::corvane::logging::Level::error, target, __VA_ARGS__)
