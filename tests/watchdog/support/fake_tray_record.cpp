#include "fake_tray_record.h"

#include <fstream>
#include <thread>

namespace watchdog::testing {

namespace fs = std::filesystem;

namespace {

fs::path recordFolder(const fs::path& tray) {
  return tray.string() + std::string(kFakeTrayRecordFolderSuffix);
}

FakeTrayRecord parseRecord(std::istream& in) {
  FakeTrayRecord record;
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
    if (key == "stdio") record.stdio = std::move(value);
  }
  return record;
}

}  // namespace

fs::path FakeTrayPath() {
  return FAKE_TRAY_PATH;
}

FakeTray::FakeTray(fs::path path) : path_(std::move(path)) {
  fs::create_directories(path_.parent_path());
  fs::copy_file(FakeTrayPath(), path_);
  const fs::path records = recordFolder(path_);
  fs::create_directory(records);
  fs::permissions(records, fs::perms::all | fs::perms::sticky_bit);
}

fs::path FakeTray::RecordFile(std::uint32_t pid) const {
  return recordFolder(path_) / (std::to_string(pid) + ".record");
}

std::optional<FakeTrayRecord> FakeTray::WaitForRecord(std::uint32_t pid,
                                                      std::chrono::milliseconds guard) const {
  const fs::path file = RecordFile(pid);
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(file);
  FakeTrayRecord record = parseRecord(in);
  // Read once: a later tray of this copy under the same pid writes its own.
  std::error_code ignored;
  fs::remove(file, ignored);
  return record;
}

}  // namespace watchdog::testing
