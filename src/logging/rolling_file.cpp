/*
 * Writes log records to one append-mode file per UTC day, switching files the first time a
 * record's own timestamp reaches the next UTC midnight. open picks the day's file and sets the
 * rollover instant. write compares each record's time with that atomic instant, and only the
 * thread whose compare-exchange moves it on prunes old files and opens the new one. The current
 * file is a shared_ptr swapped under a mutex, so a writer that already took the old pointer
 * finishes its write on it during the swap.
 */
#include "logging/rolling_file.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/utf8.h"

namespace corvane::logging {
namespace {

// Floors to the day and adds one, so 2025-08-01T14:34 gives 2025-08-02T00:00, and exactly midnight
// gives the midnight after it.
platform::UtcTime start_of_next_day(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::days>(time) + std::chrono::days(1);
}

}  // namespace

std::string daily_file_name(std::string_view prefix, platform::UtcTime time) {
  // Flooring gives a day count that year_month_day splits into calendar fields; the zero-padded
  // widths turn year 2025, month 8, day 1 into "2025-08-01".
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time)};
  return fmt::format("{}.{:04}-{:02}-{:02}", prefix, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

Result<std::unique_ptr<RollingFile>> RollingFile::open(platform::FileSystem& file_system,
                                                       std::filesystem::path folder, std::string prefix,
                                                       platform::UtcTime now, Complaint complain) {
  // Opening prunes nothing; only a rollover removes old files.
  auto file = file_system.open_append(folder / daily_file_name(prefix, now));
  if (!file) return std::move(file).error();
  return std::make_unique<RollingFile>(file_system, std::move(folder), std::move(prefix),
                                       std::shared_ptr<platform::AppendFile>(std::move(*file)),
                                       start_of_next_day(now), std::move(complain));
}

RollingFile::RollingFile(platform::FileSystem& file_system, std::filesystem::path folder, std::string prefix,
                         std::shared_ptr<platform::AppendFile> file, platform::UtcTime next_rollover,
                         Complaint complain)
    : file_system_(file_system),
      folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      complain_(std::move(complain)),
      next_rollover_(next_rollover.time_since_epoch().count()),
      file_(std::move(file)) {}

void RollingFile::write(std::string_view record, const std::optional<platform::UtcTime>& when) {
  if (when) {
    auto due = next_rollover_.load();
    // Times are compared as raw microsecond counts. When two threads both pass midnight, the
    // losing compare-exchange reloads `due` with the new instant and that thread just writes. The
    // new day is taken from the record's time, not the clock.
    const auto now = when->time_since_epoch().count();
    // Whoever moves the rollover time on performs the rollover; the others
    // write to the file that is current meanwhile.
    if (now >= due &&
        next_rollover_.compare_exchange_strong(due, start_of_next_day(*when).time_since_epoch().count()))
      roll_over(*when);
  }
  (void)current_file()->write(record);
}

void RollingFile::roll_over(platform::UtcTime now) {
  // Pruning runs before the new file exists, so the files it keeps leave room for that file within
  // kMaxFiles.
  prune();
  const auto path = folder_ / daily_file_name(prefix_, now);
  auto file = file_system_.open_append(path);
  // The rollover instant has already moved to the next midnight, so after this failure no new file
  // is tried until then, and records keep going to the previous day's file.
  if (!file) {
    complain_(fmt::format("Failed to create the log file {}, still writing to the previous one: {}",
                          path.string(), file.error().text()));
    return;
  }
  // The lock covers only the pointer swap; the slow open above runs unlocked.
  std::lock_guard lock(file_mutex_);
  file_ = std::move(*file);
}

void RollingFile::prune() {
  auto entries = file_system_.list(folder_);
  if (!entries) {
    complain_(fmt::format("Failed to prune old log files: {}", entries.error().text()));
    return;
  }
  struct Candidate {
    platform::UtcTime created;
    std::filesystem::path path;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : *entries) {
    // Any regular file whose name merely begins with the prefix counts as a candidate.
    if (!entry.regular_file || !entry.name.starts_with(prefix_) || !is_valid_utf8(entry.name))
      continue;
    auto path = folder_ / entry.name;
    // A file that cannot be dated is not known to be old: it stays.
    if (auto created = file_system_.creation_time(path)) candidates.push_back({*created, std::move(path)});
  }
  // At most kMaxFiles - 1 stay, so the new day's file makes kMaxFiles.
  if (candidates.size() < kMaxFiles) return;
  // Oldest first, by birth time or, failing that, modification time.
  std::ranges::sort(candidates, {}, &Candidate::created);
  // Size is at least kMaxFiles here, so nothing wraps: 30 candidates give 30 - 27 = 3 removals,
  // leaving 27 plus the new file.
  const std::size_t excess = candidates.size() - (kMaxFiles - 1);
  for (std::size_t i = 0; i < excess; ++i) {
    // A failed removal is reported and the loop goes on with the next file.
    if (auto removed = file_system_.remove(candidates[i].path); !removed)
      complain_(fmt::format("Failed to delete the old log file {}: {}", candidates[i].path.string(),
                            removed.error().text()));
  }
}

// Copies the pointer under the lock so the write runs unlocked, and the file stays alive even if a
// rollover replaces file_ meanwhile.
std::shared_ptr<platform::AppendFile> RollingFile::current_file() const {
  std::lock_guard lock(file_mutex_);
  return file_;
}

}  // namespace corvane::logging
