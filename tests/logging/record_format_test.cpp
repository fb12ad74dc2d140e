/*
 * Checks the exact text that format_record produces. A record's header line holds the time, a
 * level five characters wide, the target, the message and any fields. An "at" line gives the
 * source location and the thread, then one "in" line follows for each span the filter accepts,
 * innermost first, and a blank line ends the record. Each test starts from sample_record and
 * changes only the members it exercises. The coloured variant wraps the same parts in ANSI escape
 * sequences.
 */
#include "logging/record_format.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace corvane::logging {
namespace {

using testing::utc;

// Used wherever a test means every span to appear; the filter test builds its own stricter one at
// info.
const Filter kEverything({{"", Level::trace}});

Record sample_record() {
  // The microseconds are 123456, so all six fractional digits of the timestamp are non-zero and
  // visible in the expected text.
  return {.time = utc(2025, 8, 1, 14, 34, 56, 123456),
          .level = Level::info,
          .target = "tessary_lib::connection::grpc",
          .message = "Starting streams",
          .fields = {},
          .file = "src/connection/grpc/keep_alive.cpp",
          .line = 42,
          .thread_name = "runtime-worker",
          .thread_number = 7,
          .spans = nullptr};
}

TEST(RecordFormat, PlainLayoutWithSpansInnermostFirst) {
  const auto outer = std::make_shared<const SpanNode>(
      SpanNode{Level::info, "tessary_lib::connection::grpc", "keep_grpc_alive", {}, nullptr});
  const SpanNode inner{
      Level::info, "tessary_lib::connection::conn", "ConnectionManager->connection()", {}, outer};
  auto record = sample_record();
  // The record points only at the innermost node; the outer one is reached through its parent
  // pointer, which is why the expected "in" lines run conn first, then grpc.
  record.spans = &inner;

  EXPECT_EQ(format_record(record, kEverything, false),
            "  2025-08-01T14:34:56.123456Z  INFO tessary_lib::connection::grpc: Starting streams\n"
            "    at src/connection/grpc/keep_alive.cpp:42 on runtime-worker ThreadId(7)\n"
            "    in tessary_lib::connection::conn::ConnectionManager->connection()\n"
            "    in tessary_lib::connection::grpc::keep_grpc_alive\n"
            "\n");
}

TEST(RecordFormat, FieldsUnnamedThreadAndUnknownTime) {
  const Field fields[] = {{"user_id", "1000"}, {"reason", "gone"}};
  const SpanNode span{Level::info, "tessary_lib", "pass", {{"attempt", "3"}}, nullptr};
  auto record = sample_record();
  record.time = std::nullopt;
  record.level = Level::warn;
  record.fields = fields;
  record.thread_name = std::nullopt;
  record.spans = &span;

  // With no time the header shows a placeholder in the timestamp's place. Record fields follow the
  // message as ", name: value" in array order, a span's fields follow " with ", and a thread with
  // no name drops straight to ThreadId.
  EXPECT_EQ(
      format_record(record, kEverything, false),
      "  <unknown time>  WARN tessary_lib::connection::grpc: Starting streams, user_id: 1000, reason: gone\n"
      "    at src/connection/grpc/keep_alive.cpp:42 on ThreadId(7)\n"
      "    in tessary_lib::pass with attempt: 3\n"
      "\n");
}

TEST(RecordFormat, SpansTheFilterRejectsAreLeftOut) {
  const auto outer =
      std::make_shared<const SpanNode>(SpanNode{Level::info, "tessary_lib", "kept", {}, nullptr});
  // The debug span is below the info filter, but its info parent must still appear: a rejected
  // span is skipped without cutting off the spans outside it.
  const SpanNode inner{Level::debug, "h2", "dropped", {}, outer};
  auto record = sample_record();
  record.spans = &inner;

  const auto text = format_record(record, Filter({{"", Level::info}}), false);
  EXPECT_NE(text.find("    in tessary_lib::kept\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST(RecordFormat, ColouredLayout) {
  const SpanNode span{Level::info, "tessary_lib::connection::grpc", "keep_grpc_alive", {}, nullptr};
  auto record = sample_record();
  record.level = Level::error;
  record.spans = &span;

  // In colour the time is dim, the level is in its colour, the target and its colon are bold in
  // the error colour, and only the span's own name is bold.
  EXPECT_EQ(format_record(record, kEverything, true),
            "  \x1b[2m2025-08-01T14:34:56.123456Z\x1b[0m \x1b[31mERROR\x1b[0m "
            "\x1b[1;31mtessary_lib::connection::grpc:\x1b[0m \x1b[31mStarting streams\x1b[0m\n"
            "    \x1b[2;3mat\x1b[0m src/connection/grpc/keep_alive.cpp:42 \x1b[2;3mon\x1b[0m runtime-worker "
            "ThreadId(7)\n"
            "    \x1b[2;3min\x1b[0m tessary_lib::connection::grpc::\x1b[1mkeep_grpc_alive\x1b[0m\n"
            "\n");
}

struct LevelCase {
  Level level;
  std::string_view shown;
  std::string_view colour;
};

TEST(RecordFormat, LevelsAreFiveWideInTheirColours) {
  const LevelCase cases[] = {{Level::trace, "TRACE", "35"},
                             {Level::debug, "DEBUG", "34"},
                             {Level::info, " INFO", "32"},
                             {Level::warn, " WARN", "33"},
                             {Level::error, "ERROR", "31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto record = sample_record();
    record.level = c.level;
    // Offset 29 is the two leading blanks plus the 27-character timestamp. The seven characters
    // from there are a blank, the level padded to five, and a blank, so INFO and WARN carry a
    // leading space.
    EXPECT_EQ(format_record(record, kEverything, false).substr(29, 7), fmt::format(" {} ", c.shown));
    EXPECT_NE(
        format_record(record, kEverything, true).find(fmt::format("\x1b[{}m{}\x1b[0m", c.colour, c.shown)),
        std::string::npos);
  }
}

TEST(RecordFormat, TimestampHasMicroseconds) {
  EXPECT_EQ(format_timestamp(utc(2025, 12, 31, 23, 59, 59, 999999)), "2025-12-31T23:59:59.999999Z");
  // Microseconds are zero-padded to six digits, so 6 becomes 000006.
  EXPECT_EQ(format_timestamp(utc(2025, 1, 2, 3, 4, 5, 6)), "2025-01-02T03:04:05.000006Z");
}

}  // namespace
}  // namespace corvane::logging
