/*
 * Renders a record as a multi-line block. The first line is an indented header with timestamp,
 * level, target, message and fields. Next comes an "at file:line on thread" line, then one "in"
 * line for each enclosing span that the output's filter allows, and the block ends with a blank
 * line. When colour is on, Painter wraps each styled piece in an ANSI escape and a reset; when it
 * is off, it appends the text bare, so both forms hold the same text.
 */
#include "logging/record_format.h"

#include <array>
#include <chrono>
#include <iterator>

namespace corvane::logging {
namespace {

// Both tables are indexed by Level's underlying value, so their order must follow the enum. The
// names are padded to five characters so that messages line up.
constexpr std::array<std::string_view, 5> kLevelNames{"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
// purple, blue, green, yellow, red
constexpr std::array<std::string_view, 5> kLevelColours{"35", "34", "32", "33", "31"};

constexpr std::string_view kReset = "\x1b[0m";

// Appends to a string owned by the caller, which must outlive the Painter.
class Painter {
 public:
  Painter(std::string& out, bool colour) : out_(out), colour_(colour) {}

  void plain(std::string_view text) { out_ += text; }

  void styled(std::string_view style, std::string_view text) {
    if (!colour_) return plain(text);
    // For example, style 32 with text " INFO" produces ESC[32m INFO ESC[0m.
    fmt::format_to(std::back_inserter(out_), "\x1b[{}m{}{}", style, text, kReset);
  }

  // Dim italic, used for the joining words at, on, in and with.
  void word(std::string_view text) { styled("2;3", text); }

 private:
  std::string& out_;
  bool colour_;
};

// Renders each field as "name: value" and joins them with ", ". The result is empty when there are
// no fields.
std::string join_fields(std::span<const Field> fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ", ";
    fmt::format_to(std::back_inserter(out), "{}: {}", field.name, field.value);
  }
  return out;
}

}  // namespace

std::string format_timestamp(const std::optional<platform::UtcTime>& time) {
  // A record whose time could not be read is printed with a placeholder instead of failing.
  if (!time) return "<unknown time>";
  using namespace std::chrono;
  // Splits the time into a whole day and the time since midnight. floor keeps times before the
  // epoch on the correct day. The subsecond count is zero-padded to six digits.
  const auto day = floor<days>(*time);
  const year_month_day date{day};
  const hh_mm_ss clock{*time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string format_record(const Record& record, const Filter& span_filter, bool colour) {
  std::string out;
  out.reserve(256 + record.message.size());
  Painter paint(out, colour);
  // The level is used as an index into both tables.
  const auto level = static_cast<std::size_t>(record.level);
  const std::string_view level_colour = kLevelColours[level];

  paint.plain("  ");
  paint.styled("2", format_timestamp(record.time));
  paint.plain(" ");
  paint.styled(level_colour, kLevelNames[level]);
  paint.plain(" ");
  // The target gets a colon appended and is shown in bold in the level's colour.
  paint.styled(fmt::format("1;{}", level_colour), fmt::format("{}:", record.target));
  paint.plain(" ");
  paint.styled(level_colour, record.message);
  if (!record.fields.empty()) {
    paint.plain(", ");
    paint.plain(join_fields(record.fields));
  }

  paint.plain("\n    ");
  paint.word("at");
  paint.plain(fmt::format(" {}:{} ", record.file, record.line));
  paint.word("on");
  paint.plain(" ");
  if (record.thread_name) paint.plain(fmt::format("{} ", *record.thread_name));
  paint.plain(fmt::format("ThreadId({})\n", record.thread_number));

  // Walks from the innermost span outward through parent links. A span that the filter refuses is
  // left out, but its parents are still visited.
  for (const SpanNode* span = record.spans; span != nullptr; span = span->parent.get()) {
    if (!span_filter.allows(span->level, span->target)) continue;
    paint.plain("    ");
    paint.word("in");
    paint.plain(fmt::format(" {}::", span->target));
    paint.styled("1", span->name);
    if (!span->fields.empty()) {
      paint.plain(" ");
      paint.word("with");
      paint.plain(" ");
      paint.plain(join_fields(span->fields));
    }
    paint.plain("\n");
  }
  paint.plain("\n");
  return out;
}

}  // namespace corvane::logging
