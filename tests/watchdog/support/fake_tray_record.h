#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watchdog::testing {

// A tray started from a copy of fake-tray at P writes its record to the
// folder P followed by this, as "<pid>.record".
inline constexpr std::string_view kFakeTrayRecordFolderSuffix = ".records";

// What a fake-tray process was started with (see fake_tray.cpp).
struct FakeTrayRecord {
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;   // NAME=value, in the process's order
  std::string uid;                // real,effective,saved
  std::string gid;                // real,effective,saved
  std::string groups;             // supplementary gids, comma-separated
  std::string cwd;
  std::string fds;  // open descriptors, comma-separated
  std::string sigblk;
  std::string sigign;
  std::string stdio;  // what 0, 1 and 2 are open on, comma-separated; "-" when closed
};

// The fake-tray executable of this build.
std::filesystem::path FakeTrayPath();

// A copy of fake-tray at `path`, with its record folder beside it, open to
// every user (sticky, like /tmp) so that a tray started as any user can write
// there. Records belong to the copy, so no other test's or run's record is
// ever taken for one of its trays; whoever removes the folder that holds
// `path` removes them too.
class FakeTray {
 public:
  explicit FakeTray(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }

  // Where the tray `pid` started from this copy writes its record.
  std::filesystem::path RecordFile(std::uint32_t pid) const;

  // The record of the tray `pid` started from this copy, once it has written
  // it (the file is then removed); nothing when it has not within `guard`.
  std::optional<FakeTrayRecord> WaitForRecord(
      std::uint32_t pid, std::chrono::milliseconds guard = std::chrono::seconds(20)) const;

 private:
  std::filesystem::path path_;
};

}  // namespace watchdog::testing
