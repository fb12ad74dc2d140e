/*
 * Tests the text logger. Each call writes one line holding the local time, the level, the message
 * and key=value attributes. With appends attributes, WithGroup prefixes the keys that follow it,
 * and a minimum level drops calls below it. A fixture builds loggers that append to a string and
 * read a fixed clock, with TZ pinned so the printed time never changes. A table checks when
 * FormatLogValue quotes and escapes a value.
 */
#include "base/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "base/error.h"

namespace watchdog {
namespace {

// 2026/12/17 04:12:20 in UTC.
constexpr std::chrono::seconds kSomeMoment(1797480740);

class LoggerTest : public ::testing::Test {
 protected:
  // Pinning TZ to UTC makes the fixed moment print as the same local time on any machine; tzset
  // makes the C library reread TZ.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Each logger appends into output and always reports kSomeMoment as the time; with minimum at
  // its Info default, Debug calls write nothing.
  Logger logger(Level minimum = Level::Info) {
    return Logger([this](std::string_view line) { output += line; },
                  [] { return std::chrono::system_clock::time_point(kSomeMoment); }, minimum);
  }

  std::string output;
};

TEST_F(LoggerTest, WritesOneLineWithLocalTimeLevelMessageAndGroupedAttributesInOrder) {
  // The group applies to attributes added after it, both those from With and those passed per
  // call, so every key below gets the watchdog. prefix.
  const Logger engine = logger().WithGroup("watchdog").With({Attr("binary_path", "/opt/Velmora/corvane-ui")});
  engine.Info("started new process", {Attr("process_id", 4242u), Attr("user_id", "1000")});
  // A With on a grouped logger keeps the group and the earlier attributes, and places the new one
  // after them.
  engine.With({Attr("process_id", -7)}).Warn("failed to terminate process, removing from state anyways");

  EXPECT_EQ(output,
            "2026/12/17 04:12:20 INFO started new process watchdog.binary_path=/opt/Velmora/corvane-ui "
            "watchdog.process_id=4242 watchdog.user_id=1000\n"
            "2026/12/17 04:12:20 WARN failed to terminate process, removing from state anyways "
            "watchdog.binary_path=/opt/Velmora/corvane-ui watchdog.process_id=-7\n");
}

TEST_F(LoggerTest, WritesNothingBelowItsMinimumLevel) {
  const Logger info = logger();
  info.Debug("InstallationType", {Attr("value", "Client")});
  info.Error("failed to kill process");
  EXPECT_EQ(output, "2026/12/17 04:12:20 ERROR failed to kill process\n");

  output.clear();
  logger(Level::Debug).Debug("InstallationType", {Attr("value", "Client")});
  EXPECT_EQ(output, "2026/12/17 04:12:20 DEBUG InstallationType value=Client\n");
}

TEST_F(LoggerTest, KeepsDuplicateKeysInOrder) {
  logger()
      .With({Attr("process_id", 12), Attr("user_id", "1000")})
      .Info("killed stale process", {Attr("process_id", 12)});
  // Nothing is merged: process_id appears twice, first the With attribute and then the call's own.
  EXPECT_EQ(output,
            "2026/12/17 04:12:20 INFO killed stale process process_id=12 user_id=1000 process_id=12\n");
}

TEST_F(LoggerTest, EscapesAJoinedErrorIntoOneLine) {
  const MaybeError joined = Join({Error("getProcessToken failed to open process: No such process"),
                                  Error("token user or sid for process 7 is nil")});
  logger().Error("failed to ensure that tessary is running",
                 {Attr("reason", Wrap("failed to check for existing process", *joined))});
  EXPECT_EQ(
      output,
      "2026/12/17 04:12:20 ERROR failed to ensure that tessary is running reason=\"failed to check for "
      "existing process: getProcessToken failed to open process: No such process\\ntoken user or sid for "
      "process 7 is nil\"\n");
}

// One table row: a description shown on failure, the raw value, and the exact text FormatLogValue
// must return.
struct ValueCase {
  std::string_view name;
  std::string_view value;
  std::string_view written;
};

// Quotes are added only for an empty value, a blank, an equals sign, a quote, or any character
// that needs escaping. A lone backslash stays as it is, but inside quotes it is doubled.
const ValueCase kValueCases[] = {
    {"plain text", "corvane-ui", "corvane-ui"},
    {"a number", "-15", "-15"},
    {"backslashes alone need no quotes", R"(C:\Velmora\corvane-ui.exe)", R"(C:\Velmora\corvane-ui.exe)"},
    {"printable non-ASCII needs no quotes", "Zoë", "Zoë"},
    {"empty", "", R"("")"},
    {"a blank", "Server Core", R"("Server Core")"},
    {"an equals sign", "reason=x", R"("reason=x")"},
    {"a double quote", R"(say "hi")", R"("say \"hi\"")"},
    {"a backslash inside quotes is doubled", R"(C:\Program Files)", R"("C:\\Program Files")"},
    {"a line break", "a\nb", R"("a\nb")"},
    {"a tab and a carriage return", "a\tb\r", R"("a\tb\r")"},
    {"another control character", "a\x01z", R"("a\x01z")"},
    {"delete", "a\x7f", R"("a\x7f")"},
    {"bytes that are not UTF-8", "a\xff", R"("a\xff")"},
    {"a no-break space", "a\u00a0b", R"("a\u00a0b")"},
    {"a zero-width format character", "a\u200bb", R"("a\u200bb")"},
};

TEST(LogValue, IsQuotedAndEscapedOnlyWhenAReaderCouldNotTellWhereItEnds) {
  for (const auto& c : kValueCases) EXPECT_EQ(FormatLogValue(c.value), c.written) << c.name;
}

}  // namespace
}  // namespace watchdog
