#include "fake_tray_record.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace watchdog::testing {

namespace fs = std::filesystem;

fs::path FakeTrayPath() {
  return FAKE_TRAY_PATH;
}

fs::path PrepareFakeTrayRecordFolder() {
  const fs::path folder = FAKE_TRAY_RECORD_DIR;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 01777);
  return folder;
}

std::optional<FakeTrayRecord> WaitForFakeTrayRecord(pid_t pid, std::chrono::milliseconds guard) {
  const fs::path file = fs::path(FAKE_TRAY_RECORD_DIR) / (std::to_string(pid) + ".record");
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FakeTrayRecord record;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    const std::string key = line.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (key == "arg") record.args.push_back(std::move(value));
    if (key == "env") record.env.push_back(std::move(value));
    if (key == "uid") record.uid = std::move(value);
    if (key == "gid") record.gid = std::move(value);
    if (key == "groups") record.groups = std::move(value);
    if (key == "cwd") record.cwd = std::move(value);
    if (key == "fd") record.fds = std::move(value);
    if (key == "sigblk") record.sigblk = std::move(value);
    if (key == "sigign") record.sigign = std::move(value);
  }
  // Read once, so that a later process with the same pid is not taken for this one.
  std::error_code ignored;
  fs::remove(file, ignored);
  return record;
}

}  // namespace watchdog::testing
