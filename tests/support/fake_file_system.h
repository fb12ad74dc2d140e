/*
 * Stands in for the platform file system using a map from path to file record, plus sets of
 * created folders and of paths whose operations must fail. Tests seed files with add and arm
 * failures, then inspect content, names and the open and listing counters after the code under
 * test runs. Every method takes one mutex. open_append hands out an Appender that writes back into
 * the same map under that mutex, so the fake must outlive every appender.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace corvane::testing {

// An in-memory file system whose creation times the test chooses. Thread-safe.
class FakeFileSystem final : public platform::FileSystem {
 public:
  struct File {
    std::string content;
    platform::UtcTime created{};
    bool regular = true;
  };

  // Adds a file (or, with `regular` false, something else) at `path`.
  void add(const std::filesystem::path& path, platform::UtcTime created, bool regular = true) {
    std::lock_guard lock(mutex_);
    // Replaces any file already at `path`, emptying its content.
    files_[path] = File{"", created, regular};
  }

  void fail_listing(bool fail) {
    std::lock_guard lock(mutex_);
    fail_listing_ = fail;
  }
  void fail_removing(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    undeletable_.insert(path);
  }
  void fail_opening(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    unopenable_.insert(path);
  }
  // New files are created at this time.
  void set_creation_time(platform::UtcTime time) {
    std::lock_guard lock(mutex_);
    next_creation_ = time;
  }

  bool exists(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    // True for files and also for folders recorded by create_folders.
    return files_.contains(path) || folders_.contains(path);
  }
  std::string content(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(path);
    return found == files_.end() ? std::string() : found->second.content;
  }
  // The names of the files directly in `folder`, sorted.
  std::vector<std::string> names_in(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    // Only direct children match. Paths sharing a parent sort by file name in the map, so the
    // names come out sorted.
    for (const auto& [path, file] : files_)
      if (path.parent_path() == folder) names.push_back(path.filename().string());
    return names;
  }
  int opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  bool any_folder_created() const {
    std::lock_guard lock(mutex_);
    return !folders_.empty();
  }

  Result<void> create_folders(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    // Records the folder and each ancestor, stopping before the root or when the path becomes
    // empty; /a/b gives /a/b and /a. It never fails.
    for (auto path = folder; !path.empty() && path != path.root_path(); path = path.parent_path())
      folders_.insert(path);
    return {};
  }

  Result<std::vector<platform::DirectoryEntry>> list(const std::filesystem::path& folder) const override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so failed listings count too. The counter is mutable
    // because list is const.
    ++listings_;
    if (fail_listing_) return Error("failed to list folder " + folder.string() + ": Permission denied");
    std::vector<platform::DirectoryEntry> entries;
    // Only files appear; folders recorded by create_folders are never listed.
    for (const auto& [path, file] : files_)
      if (path.parent_path() == folder) entries.push_back({path.filename().string(), file.regular});
    return entries;
  }

  Result<platform::UtcTime> creation_time(const std::filesystem::path& path) const override {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(path);
    if (found == files_.end()) return Error("no such file " + path.string());
    return found->second.created;
  }

  Result<void> remove(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    // An undeletable path fails even when no file is there.
    if (undeletable_.contains(path))
      return Error("failed to delete " + path.string() + ": Permission denied");
    // Only files can be removed, not folders.
    if (files_.erase(path) == 0) return Error("no such file " + path.string());
    return {};
  }

  Result<std::unique_ptr<platform::AppendFile>> open_append(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    // Counted even when the open fails.
    ++opens_;
    if (unopenable_.contains(path))
      return Error("failed to open " + path.string() + ": No space left on device");
    // An existing file keeps its content and creation time; a new file takes the time from
    // set_creation_time.
    if (!files_.contains(path)) files_[path] = File{"", next_creation_, true};
    return std::unique_ptr<platform::AppendFile>(std::make_unique<Appender>(*this, path));
  }

 private:
  class Appender final : public platform::AppendFile {
   public:
    Appender(FakeFileSystem& owner, std::filesystem::path path) : owner_(owner), path_(std::move(path)) {}
    Result<void> write(std::string_view bytes) override {
      std::lock_guard lock(owner_.mutex_);
      // operator[] recreates the file with default fields if it was removed after it was opened.
      owner_.files_[path_].content += bytes;
      return {};
    }

   private:
    FakeFileSystem& owner_;
    std::filesystem::path path_;
  };

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, File> files_;
  std::set<std::filesystem::path> folders_;
  std::set<std::filesystem::path> undeletable_;
  std::set<std::filesystem::path> unopenable_;
  platform::UtcTime next_creation_{};
  bool fail_listing_ = false;
  mutable int listings_ = 0;
  int opens_ = 0;
};

}  // namespace corvane::testing
