#include "fake_tray_run.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace watchdog::testing {

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(5);

template <class Ready>
bool pollUntil(std::chrono::milliseconds limit, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollPause);
  }
  return true;
}

}  // namespace

FakeTrayCopy::FakeTrayCopy() {
  namespace fs = std::filesystem;
  static std::atomic<int> counter{0};
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  path_ = folder_.path() / ("fake-tray-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::copy_file(FAKE_TRAY_PATH, path_);
  fs::create_directories(FAKE_TRAY_RECORD_DIR);
  fs::permissions(FAKE_TRAY_RECORD_DIR, fs::perms::all | fs::perms::sticky_bit);
}

std::optional<TrayRecord> WaitForTrayRecord(std::uint32_t pid, std::chrono::milliseconds limit) {
  const auto file = std::filesystem::path(FAKE_TRAY_RECORD_DIR) / (std::to_string(pid) + ".record");
  if (!pollUntil(limit, [&] { return std::filesystem::exists(file); })) return std::nullopt;
  TrayRecord record;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) record[line.substr(0, equals)].push_back(line.substr(equals + 1));
  }
  std::filesystem::remove(file);
  return record;
}

bool WaitUntilEnded(platform::ProcessHandle& process, std::chrono::milliseconds limit) {
  return pollUntil(limit, [&] {
    auto ended = process.HasEnded();
    return ended.Ok() && ended.Value();
  });
}

}  // namespace watchdog::testing
