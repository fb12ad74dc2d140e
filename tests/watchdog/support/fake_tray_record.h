#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace watchdog::testing {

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
};

// The fake-tray executable of this build.
std::filesystem::path FakeTrayPath();

// The folder fake-tray writes its records to, created when missing and open to
// every user (sticky, like /tmp), so a tray started as any user can write.
std::filesystem::path PrepareFakeTrayRecordFolder();

// The record of the fake-tray process `pid`, once it has written it (the file
// is then removed); nothing when it has not within `guard`.
std::optional<FakeTrayRecord> WaitForFakeTrayRecord(
    pid_t pid, std::chrono::milliseconds guard = std::chrono::seconds(20));

}  // namespace watchdog::testing
