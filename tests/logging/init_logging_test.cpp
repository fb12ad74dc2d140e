/*
 * Builds loggers over a fake environment, user, file system and clock, and checks what lands on
 * standard output and in the day's log file. The tests cover the record format, rolling over at
 * midnight, filtering by the logging variable, colour, and failures that stop before anything is
 * created. Two tests use the real file system in a temporary folder to show that a restart appends
 * and that two writers keep records whole.
 */
#include "logging/init_logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "logging/rolling_file.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/fake_file_system.h"
#include "support/fake_user.h"

namespace corvane::logging {
namespace {

using testing::utc;

const std::filesystem::path kLogs = "/home/tester/.local/share/com.velmora.tessary/Logs";
// The day's file name joins a fixed prefix, the user name and the day the fake clock gives.
const std::filesystem::path kTodaysFile = kLogs / "corvane-ui_tester.log.2025-08-01";

// A logger over fakes, with what it writes to standard output and error kept.
struct Harness {
  testing::FakeEnvironment environment;
  testing::FakeUser user{"tester", "/home/tester"};
  testing::FakeFileSystem files;
  testing::FakeClock clock{utc(2025, 8, 1, 14, 34, 56, 123456)};
  std::string standard_output;
  std::string standard_error;

  Result<std::unique_ptr<Logger>> build() {
    // The fake user fills two roles in the logging system, and the two lambdas stand in for
    // standard output and standard error.
    return build_logger({environment, user, user, files, clock,
                         [this](std::string_view text) { standard_output += text; },
                         [this](std::string_view text) { standard_error += text; }});
  }
};

// Asks enabled before record, so the filter decides what is written. The source location recorded
// is this line's, which is why tests only compare the start of a record or search inside it.
void log(const Logger& logger, Level level, std::string_view target, std::string_view message) {
  if (logger.enabled(level, target))
    logger.record(level, target, std::source_location::current(), message, {});
}

TEST(InitLogging, WritesTheSameRecordToStandardOutputAndTheDaysFile) {
  Harness harness;
  harness.environment.set("NO_COLOR", "1");
  auto logger = harness.build();
  ASSERT_TRUE(logger.ok()) << logger.error().text();
  log(**logger, Level::info, "tessary_lib", "Logging initialized");

  // With NO_COLOR set, standard output carries no escape codes, so it equals the file byte for
  // byte. A record holds the UTC timestamp to the microsecond, the level, the target and the
  // message, then the location on the next line.
  const std::string expected_start =
      "  2025-08-01T14:34:56.123456Z  INFO tessary_lib: Logging initialized\n    at ";
  EXPECT_TRUE(harness.standard_output.starts_with(expected_start)) << harness.standard_output;
  EXPECT_EQ(harness.files.content(kTodaysFile), harness.standard_output);
}

TEST(InitLogging, RecordsEitherSideOfMidnightLandInTwoFiles) {
  Harness harness;
  harness.clock.set(utc(2025, 8, 1, 23, 59, 59));
  auto logger = harness.build();
  ASSERT_TRUE(logger.ok());
  log(**logger, Level::info, "tessary_lib", "late");
  // The same logger is kept across midnight; each record goes to the file of its own time, not of
  // the logger's start.
  harness.clock.set(utc(2025, 8, 2, 0, 0, 1));
  log(**logger, Level::info, "tessary_lib", "early");

  const auto first = harness.files.content(kTodaysFile);
  const auto second = harness.files.content(kLogs / "corvane-ui_tester.log.2025-08-02");
  EXPECT_NE(first.find("2025-08-01T23:59:59.000000Z  INFO tessary_lib: late"), std::string::npos);
  EXPECT_EQ(first.find("early"), std::string::npos);
  EXPECT_NE(second.find("2025-08-02T00:00:01.000000Z  INFO tessary_lib: early"), std::string::npos);
}

struct LevelsCase {
  std::string_view name;
  std::optional<std::string> variable;
  std::vector<std::string_view> recorded;
  std::vector<std::string_view> left_out;
};

TEST(InitLogging, DirectivesDecideWhatTheFileHolds) {
  const LevelsCase cases[] = {
      {"unset", std::nullopt, {"own debug", "other info"}, {"own trace", "other debug"}},
      {"warn", "warn", {"own debug", "other warn"}, {"other info"}},
      {"longer prefix", "tessary_lib::helpers=error", {"own debug", "helper error"}, {"helper warn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    // Without a variable the defaults hold: own DEBUG and others' INFO pass, but not own TRACE or
    // others' DEBUG.
    if (c.variable) harness.environment.set("CORVANE_LOG", *c.variable);
    auto logger = harness.build();
    ASSERT_TRUE(logger.ok());
    log(**logger, Level::trace, "tessary_lib", "own trace");
    log(**logger, Level::debug, "tessary_lib::connection::grpc", "own debug");
    log(**logger, Level::debug, "h2::codec", "other debug");
    log(**logger, Level::info, "h2::codec", "other info");
    log(**logger, Level::warn, "h2::codec", "other warn");
    log(**logger, Level::warn, "tessary_lib::helpers::window_sizing", "helper warn");
    log(**logger, Level::error, "tessary_lib::helpers::window_sizing", "helper error");
    const auto file = harness.files.content(kTodaysFile);
    for (auto text : c.recorded) EXPECT_NE(file.find(text), std::string::npos) << text;
    for (auto text : c.left_out) EXPECT_EQ(file.find(text), std::string::npos) << text;
  }
}

TEST(InitLogging, ColourOnlyOnStandardOutputUnlessNoColourIsSet) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true}, {"1", false}};
  for (const auto& [no_colour, coloured] : cases) {
    SCOPED_TRACE(no_colour.value_or("unset"));
    Harness harness;
    if (no_colour) harness.environment.set("NO_COLOR", *no_colour);
    auto logger = harness.build();
    ASSERT_TRUE(logger.ok());
    log(**logger, Level::info, "tessary_lib", "hello");
    EXPECT_EQ(harness.standard_output.find('\x1b') != std::string::npos, coloured);
    EXPECT_EQ(harness.files.content(kTodaysFile).find('\x1b'), std::string::npos);
  }
}

TEST(InitLogging, FailuresStopBeforeAnythingIsCreated) {
  Harness bad_directive;
  bad_directive.environment.set("CORVANE_LOG", "tessary_lib=bogus");
  auto logger = bad_directive.build();
  ASSERT_FALSE(logger.ok());
  EXPECT_NE(logger.error().text().find("bogus"), std::string::npos);
  // A bad directive fails before any folder is made or file opened.
  EXPECT_FALSE(bad_directive.files.any_folder_created());
  EXPECT_EQ(bad_directive.files.opens(), 0);

  Harness homeless;
  homeless.user = testing::FakeUser("tester", std::nullopt);
  logger = homeless.build();
  ASSERT_FALSE(logger.ok());
  EXPECT_EQ(logger.error().text(), "Could not find home directory");

  Harness full_disk;
  // A failing open of the day's file turns into an error with a fixed prefix, followed by the
  // cause.
  full_disk.files.fail_opening(kTodaysFile);
  logger = full_disk.build();
  ASSERT_FALSE(logger.ok());
  EXPECT_TRUE(logger.error().text().starts_with("failed to create the log folder or the initial log file: "));
}

TEST(InitLogging, UnreadableUserNameBecomesUnknown) {
  Harness harness;
  harness.user = testing::FakeUser(std::nullopt, "/home/tester");
  auto logger = harness.build();
  ASSERT_TRUE(logger.ok());
  // Without a readable user name, the file is named for Unknown instead.
  EXPECT_TRUE(harness.files.exists(kLogs / "corvane-ui_Unknown.log.2025-08-01"));
}

// The real file system: the folder is made with its parents, and a second
// start on the same day appends to the day's file.
TEST(InitLogging, RestartTheSameDayAppends) {
  // The process id keeps the folder apart from other test processes, and removing it first clears
  // anything left over.
  const auto home = std::filesystem::temp_directory_path() / fmt::format("corvane-logging-{}", getpid());
  std::filesystem::remove_all(home);
  testing::FakeEnvironment environment{{"NO_COLOR", "1"}};
  testing::FakeUser user{"tester", home};
  testing::FakeClock clock{utc(2025, 8, 1, 9)};
  std::string ignored;
  const LoggingSystem system{environment,
                             user,
                             user,
                             platform::system_file_system(),
                             clock,
                             [&](std::string_view text) { ignored += text; },
                             [&](std::string_view text) { ignored += text; }};
  for (const auto* message : {"first start", "second start"}) {
    // Each pass builds a fresh logger on the same day, so the second must append to the file the
    // first wrote rather than replace it.
    auto logger = build_logger(system);
    ASSERT_TRUE(logger.ok()) << logger.error().text();
    log(**logger, Level::info, "tessary_lib", message);
  }
  std::ifstream file(log_folder(home) / "corvane-ui_tester.log.2025-08-01");
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_NE(content.str().find("first start"), std::string::npos);
  EXPECT_NE(content.str().find("second start"), std::string::npos);
  std::filesystem::remove_all(home);
}

// Two instances of one user append to the same file: O_APPEND and one write a
// record keep every record whole.
TEST(InitLogging, TwoWritersNeverInterleave) {
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("corvane-interleave-{}", getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto& files = platform::system_file_system();
  const auto now = utc(2025, 8, 1, 9);
  // Two RollingFile objects open the same name at the same time, as two instances of one user
  // would.
  auto first = RollingFile::open(files, folder, "p.log", now, [](std::string_view) {});
  auto second = RollingFile::open(files, folder, "p.log", now, [](std::string_view) {});
  ASSERT_TRUE(first.ok() && second.ok());
  constexpr int kRecords = 2000;
  const std::string a_record = std::string(3000, 'a') + "\n";
  const std::string b_record = std::string(5000, 'b') + "\n";
  {
    // The jthreads join as the enclosing block ends, so the file is read only after both writers
    // finish.
    std::jthread a([&] {
      for (int i = 0; i < kRecords; ++i) (*first)->write(a_record, now);
    });
    std::jthread b([&] {
      for (int i = 0; i < kRecords; ++i) (*second)->write(b_record, now);
    });
  }
  std::ifstream file(folder / "p.log.2025-08-01");
  std::string line;
  int lines = 0;
  while (std::getline(file, line)) {
    ++lines;
    // A torn or interleaved write would leave a line that equals neither record; the count shows
    // none were lost.
    ASSERT_TRUE(line + "\n" == a_record || line + "\n" == b_record) << "torn record at line " << lines;
  }
  EXPECT_EQ(lines, 2 * kRecords);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane::logging
