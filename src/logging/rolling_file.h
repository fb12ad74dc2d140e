#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "logging/sink.h"
#include "platform/file_system.h"

namespace corvane::logging {

// A log file per UTC day, "<prefix>.<YYYY-MM-DD>" in one folder. The first
// write of a new day rolls over: it prunes the prefix's oldest files and opens
// the new day's file, while other writers keep writing to the current one.
class RollingFile final : public Sink {
 public:
  static constexpr std::size_t kMaxFiles = 28;

  using Complaint = std::function<void(std::string_view line)>;

  // Opens (or appends to) the file of `now`'s date. Problems at later
  // rollovers go to `complain` as one line each.
  static Result<std::unique_ptr<RollingFile>> open(platform::FileSystem& file_system,
                                                   std::filesystem::path folder, std::string prefix,
                                                   platform::UtcTime now, Complaint complain);

  void write(std::string_view record, const std::optional<platform::UtcTime>& when) override;

  RollingFile(platform::FileSystem& file_system, std::filesystem::path folder, std::string prefix,
              std::shared_ptr<platform::AppendFile> file, platform::UtcTime next_rollover,
              Complaint complain);

 private:
  void roll_over(platform::UtcTime now);
  void prune();
  std::shared_ptr<platform::AppendFile> current_file() const;

  platform::FileSystem& file_system_;
  const std::filesystem::path folder_;
  const std::string prefix_;
  const Complaint complain_;
  std::atomic<platform::UtcTime::rep> next_rollover_;
  mutable std::mutex file_mutex_;
  std::shared_ptr<platform::AppendFile> file_;
};

// "<prefix>.2025-08-01" for any time on that UTC day.
std::string daily_file_name(std::string_view prefix, platform::UtcTime time);

}  // namespace corvane::logging
