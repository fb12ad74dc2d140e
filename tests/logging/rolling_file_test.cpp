/*
 * Drives RollingFile over a fake file system, passing an explicit UTC time to each write. The
 * tests check that a write on a new day opens that day's file, and that a rollover prunes the
 * prefix's own dated files by creation time. They also check that problems are reported through
 * the complaint callback while writing goes on. The fixture collects complaints, and open_at dates
 * the first file like the others.
 */
#include "logging/rolling_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/fake_clock.h"
#include "support/fake_file_system.h"

namespace corvane::logging {
namespace {

using testing::utc;

const std::filesystem::path kFolder = "/home/tester/.local/share/com.velmora.tessary/Logs";
const std::string kPrefix = "corvane-ui_tester.log";

class RollingFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<RollingFile> open_at(platform::UtcTime now) {
    // Set before opening, so the day's file made by open counts as created at `now` when pruning
    // compares ages.
    files_.set_creation_time(now);
    auto file = RollingFile::open(files_, kFolder, kPrefix, now,
                                  [this](std::string_view line) { complaints_.emplace_back(line); });
    EXPECT_TRUE(file.ok());
    return std::move(*file);
  }

  // `count` files of the prefix, one a day back from 2025-07-31, the oldest created first.
  void add_old_files(int count) {
    for (int day = 0; day < count; ++day) {
      // Day 0 is 2025-07-31 and day count-1 is the oldest.
      const auto created = utc(2025, 7, 31) - std::chrono::days(day);
      files_.add(kFolder / daily_file_name(kPrefix, created), created);
    }
  }

  testing::FakeFileSystem files_;
  std::vector<std::string> complaints_;
};

TEST_F(RollingFileTest, MidnightRollsOverAndPrunesTheOldestButForeignFiles) {
  add_old_files(30);
  files_.add(kFolder / "notes.txt", utc(2020, 1, 1));
  files_.add(kFolder / "corvane-ui_other.log.2020-01-01", utc(2020, 1, 1));
  // Each of these must survive pruning: a non-regular entry, a suffix holding a byte that is not a
  // date, and a file with the right name in another folder.
  files_.add(kFolder / (kPrefix + ".folder"), utc(2020, 1, 1), /*regular=*/false);
  files_.add(kFolder / (kPrefix + ".\xff"), utc(2020, 1, 1));
  files_.add("/elsewhere/" + kPrefix + ".2020-01-01", utc(2020, 1, 1));

  auto file = open_at(utc(2025, 8, 1, 9));
  file->write("before midnight\n", utc(2025, 8, 1, 23, 59, 59));
  // The fake counts directory listings; none may happen at open or on a same-day write.
  EXPECT_EQ(files_.listings(), 0) << "pruning happens only at a rollover";
  file->write("after midnight\n", utc(2025, 8, 2, 0, 0, 1));

  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-01"), "before midnight\n");
  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-02"), "after midnight\n");
  const auto names = files_.names_in(kFolder);
  const auto own =
      std::ranges::count_if(names, [](const std::string& n) { return n.starts_with(kPrefix + ".20"); });
  // Twenty-seven survivors plus the 2025-08-02 file opened by the rollover.
  EXPECT_EQ(own, 28);
  // 30 old plus the day's file made 31 candidates before the rollover: the four oldest went.
  for (int day = 26; day < 30; ++day)
    EXPECT_FALSE(
        files_.exists(kFolder / daily_file_name(kPrefix, utc(2025, 7, 31) - std::chrono::days(day))));
  // 2025-07-31 minus 25 days is 2025-07-06, the oldest file that survives, which marks the
  // boundary.
  EXPECT_TRUE(files_.exists(kFolder / daily_file_name(kPrefix, utc(2025, 7, 31) - std::chrono::days(25))));
  for (const char* foreign : {"notes.txt", "corvane-ui_other.log.2020-01-01", "corvane-ui_tester.log.folder",
                              "corvane-ui_tester.log.\xff"})
    EXPECT_TRUE(files_.exists(kFolder / foreign)) << foreign;
  EXPECT_TRUE(files_.exists("/elsewhere/" + kPrefix + ".2020-01-01"));
  EXPECT_TRUE(complaints_.empty());
}

TEST_F(RollingFileTest, FewerThanTheLimitAreKept) {
  // 26 old files plus the 2025-08-01 file is 27, within the limit, so nothing goes and the new
  // day's file makes 28.
  add_old_files(26);
  auto file = open_at(utc(2025, 8, 1));
  file->write("x", utc(2025, 8, 2));
  EXPECT_EQ(files_.names_in(kFolder).size(), 28U);
}

TEST_F(RollingFileTest, OldestIsByCreationTimeNotByName) {
  add_old_files(27);
  const auto misdated = kFolder / (kPrefix + ".2099-01-01");
  // The name is dated far ahead, but the creation time is the oldest. With 27 old files (one of
  // them 2025-07-31) it makes 28, one over, and this is the file that must go.
  files_.add(misdated, utc(2000, 1, 1));
  auto file = open_at(utc(2025, 7, 31, 12));
  file->write("x", utc(2025, 8, 1));
  EXPECT_FALSE(files_.exists(misdated));
}

TEST_F(RollingFileTest, UnopenableNewFileKeepsThePreviousOneAndComplains) {
  files_.fail_opening(kFolder / "corvane-ui_tester.log.2025-08-02");
  auto file = open_at(utc(2025, 8, 1));
  // "a" and "b" both land in the previous day's file. Only one complaint is expected, so the
  // failed open is not retried on every write of that day.
  file->write("a", utc(2025, 8, 2, 0, 0, 1));
  file->write("b", utc(2025, 8, 2, 5));
  // A later day opens its file normally again.
  file->write("c", utc(2025, 8, 3, 0, 0, 1));

  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-01"), "ab");
  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-03"), "c");
  ASSERT_EQ(complaints_.size(), 1U);
  EXPECT_NE(complaints_[0].find("corvane-ui_tester.log.2025-08-02"), std::string::npos);
}

TEST_F(RollingFileTest, PruningProblemsAreReportedAndLeaveFiles) {
  // 28 old files plus today's is 29; removing the oldest fails, is reported once and leaves the
  // file in place.
  add_old_files(28);
  const auto oldest = kFolder / daily_file_name(kPrefix, utc(2025, 7, 31) - std::chrono::days(27));
  files_.fail_removing(oldest);
  auto file = open_at(utc(2025, 8, 1));
  file->write("x", utc(2025, 8, 2));
  EXPECT_TRUE(files_.exists(oldest));
  ASSERT_EQ(complaints_.size(), 1U);
  EXPECT_NE(complaints_[0].find(oldest.string()), std::string::npos);

  complaints_.clear();
  // A listing failure on the next rollover is one complaint, and the write still goes into the new
  // day's file.
  files_.fail_listing(true);
  file->write("y", utc(2025, 8, 3));
  EXPECT_EQ(complaints_.size(), 1U);
  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-03"), "y");
}

TEST_F(RollingFileTest, UnreadableClockNeverRollsOver) {
  auto file = open_at(utc(2025, 8, 1));
  // With no time there is no day to compare, so the write goes to the current file and no second
  // open happens.
  file->write("x", std::nullopt);
  EXPECT_EQ(files_.content(kFolder / "corvane-ui_tester.log.2025-08-01"), "x");
  EXPECT_EQ(files_.opens(), 1);
}

TEST_F(RollingFileTest, OneWriterPerformsARollover) {
  auto file = open_at(utc(2025, 8, 1, 23));
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  {
    // The jthreads join when this block ends, so the counts below see every write.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < kRecords; ++i) file->write("r\n", utc(2025, 8, 2, 0, 0, 1));
      });
  }
  // Eight threads crossing midnight together still cause one extra open and one listing. None of
  // the 2 × 8 × 200 = 3200 bytes is lost, whichever file each one reached.
  EXPECT_EQ(files_.opens(), 2);
  EXPECT_EQ(files_.listings(), 1);
  const auto written = files_.content(kFolder / "corvane-ui_tester.log.2025-08-01").size() +
                       files_.content(kFolder / "corvane-ui_tester.log.2025-08-02").size();
  EXPECT_EQ(written, std::size_t{2 * kThreads * kRecords});
}

}  // namespace
}  // namespace corvane::logging
