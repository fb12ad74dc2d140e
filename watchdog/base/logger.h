#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace watchdog {

enum class Level : int { Debug = -4, Info = 0, Warn = 4, Error = 8 };

// DEBUG, INFO, WARN or ERROR.
std::string_view LevelName(Level level);

// One key/value attribute of a record. Numbers are kept in decimal and an
// error as its text; the logger decides at output whether a value needs quotes.
class Attr {
 public:
  Attr(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
  Attr(std::string key, std::string_view value) : Attr(std::move(key), std::string(value)) {}
  Attr(std::string key, const char* value) : Attr(std::move(key), std::string(value)) {}
  Attr(std::string key, const Error& error) : Attr(std::move(key), error.Text()) {}
  Attr(std::string key, bool value) : Attr(std::move(key), std::string(value ? "true" : "false")) {}
  template <std::integral Number>
  Attr(std::string key, Number value) : Attr(std::move(key), std::to_string(value)) {}

  const std::string& Key() const { return key_; }
  const std::string& Value() const { return value_; }

  friend bool operator==(const Attr&, const Attr&) = default;

 private:
  std::string key_;
  std::string value_;
};

using Attrs = std::vector<Attr>;

// A structured, leveled logger that writes each record as one line:
//   2026/12/17 04:12:20 INFO message group.key=value group.key="a value"
// A logger is a cheap value; With and WithGroup return new loggers that share
// the output of the one they came from.
class Logger {
 public:
  // Receives each finished line, line feed included.
  using Writer = std::function<void(std::string_view line)>;
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  explicit Logger(Writer writer, WallClock now = std::chrono::system_clock::now, Level minimum = Level::Info);

  // Keys of attributes added later are written as `name.key`.
  Logger WithGroup(std::string_view name) const;

  // Every record of the new logger carries `attrs` before its own.
  Logger With(const Attrs& attrs) const;

  bool Enabled(Level level) const;

  void Log(Level level, std::string_view message, const Attrs& attrs = {}) const;
  void Debug(std::string_view message, const Attrs& attrs = {}) const { Log(Level::Debug, message, attrs); }
  void Info(std::string_view message, const Attrs& attrs = {}) const { Log(Level::Info, message, attrs); }
  void Warn(std::string_view message, const Attrs& attrs = {}) const { Log(Level::Warn, message, attrs); }
  void Error(std::string_view message, const Attrs& attrs = {}) const { Log(Level::Error, message, attrs); }

 private:
  struct Output {
    Writer writer;
    WallClock now;
    Level minimum;
  };

  void appendAttrs(std::string& line, const Attrs& attrs) const;

  std::shared_ptr<const Output> output_;
  std::string group_prefix_;
  std::string carried_attrs_;
};

// The process default logger: records of INFO and above on standard error.
const Logger& DefaultLogger();

// `value` as it appears after "key=": plain, or in double quotes with
// backslash escapes when it is empty or holds a blank, an equals sign, a
// double quote, or a control or other non-printing character.
std::string FormatLogValue(std::string_view value);

}  // namespace watchdog
