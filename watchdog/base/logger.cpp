/*
 * Formats and writes log records. A Logger shares one Output (writer, wall clock, minimum level)
 * and carries its own group prefix and the already rendered text of its carried attributes. With
 * and WithGroup copy the logger and extend those strings, so carried attributes are formatted
 * once, under the prefix in force when they were added. Log filters by level, writes a local
 * timestamp, the level name and the message, adds the carried then the per-call attributes, and
 * hands one line, line feed included, to the writer.
 */
#include "base/logger.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/standard_error.h"

namespace watchdog {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  // Reached only for a value outside the four named levels.
  return "INFO";
}

Logger::Logger(Writer writer, WallClock now, Level minimum)
    : output_(std::make_shared<const Output>(Output{std::move(writer), std::move(now), minimum})) {}

Logger Logger::WithGroup(std::string_view name) const {
  Logger grouped = *this;
  if (!name.empty()) {
    grouped.group_prefix_ += name;
    grouped.group_prefix_ += '.';
  }
  return grouped;
}

Logger Logger::With(const Attrs& attrs) const {
  Logger extended = *this;
  appendAttrs(extended.carried_attrs_, attrs);
  return extended;
}

bool Logger::Enabled(Level level) const {
  return level >= output_->minimum;
}

void Logger::appendAttrs(std::string& line, const Attrs& attrs) const {
  for (const auto& attr : attrs) {
    line += ' ';
    line += FormatLogValue(group_prefix_ + attr.Key());
    line += '=';
    line += FormatLogValue(attr.Value());
  }
}

void Logger::Log(Level level, std::string_view message, const Attrs& attrs) const {
  if (!Enabled(level)) return;
  const auto now = std::chrono::system_clock::to_time_t(output_->now());
  std::string line =
      fmt::format("{:%Y/%m/%d %H:%M:%S} {} {}", fmt::localtime(now), LevelName(level), message);
  line += carried_attrs_;
  appendAttrs(line, attrs);
  line += '\n';
  output_->writer(line);
}

const Logger& DefaultLogger() {
  static const Logger logger(WriteStandardError);
  return logger;
}

}  // namespace watchdog
