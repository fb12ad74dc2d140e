#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_handle.h"
#include "temp_folder.h"

namespace watchdog::testing {

// What fake-tray recorded of its start: each key with its values in order.
using TrayRecord = std::map<std::string, std::vector<std::string>>;

// A copy of fake-tray under a name of its own, in a folder that any user may
// enter, so that test users can run it and a snapshot finds only this test's.
class FakeTrayCopy {
 public:
  FakeTrayCopy();

  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
};

// The record that fake-tray `pid` writes, once it is there (or none after `limit`).
std::optional<TrayRecord> WaitForTrayRecord(std::uint32_t pid,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));

// Polls until the process has ended; false when it still runs after `limit`.
bool WaitUntilEnded(platform::ProcessHandle& process,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace watchdog::testing
