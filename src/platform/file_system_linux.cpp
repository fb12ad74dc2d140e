/*
 * The Linux FileSystem built on POSIX calls: std::filesystem creates folders, readdir lists them,
 * statx reads times, unlink removes files, and LinuxAppendFile owns an O_APPEND descriptor. Each
 * failure becomes an Error naming the action, the path and strerror's text for the saved error
 * number.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace corvane::platform {
namespace {

// Takes the number as an argument so a caller can save errno before later calls, such as closedir,
// overwrite it.
Error system_error(std::string_view doing, const std::filesystem::path& path, int error_number) {
  return Error(fmt::format("{} {}: {}", doing, path.string(), std::strerror(error_number)));
}

class LinuxAppendFile final : public AppendFile {
 public:
  LinuxAppendFile(int descriptor, std::filesystem::path path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  ~LinuxAppendFile() override { close(descriptor_); }
  LinuxAppendFile(const LinuxAppendFile&) = delete;
  LinuxAppendFile& operator=(const LinuxAppendFile&) = delete;

  // Loops over partial writes and retries on EINTR. A zero-byte write is an error, so the loop
  // cannot spin forever.
  Result<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return system_error("failed to write", path_, errno);
      if (written == 0) return Error(fmt::format("failed to write {}: nothing was written", path_.string()));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

 private:
  int descriptor_;
  std::filesystem::path path_;
};

bool is_regular_file(int folder_descriptor, const dirent& entry) {
  // Some file systems report DT_UNKNOWN. fstatat relative to the open folder then decides without
  // following links, so a symlink to a regular file is not counted.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  struct stat status {};
  return fstatat(folder_descriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

UtcTime to_utc(const statx_timestamp& stamp) {
  // Nanoseconds are truncated: tv_nsec 999999999 gives 999999 µs.
  return UtcTime(std::chrono::seconds(stamp.tv_sec) + std::chrono::microseconds(stamp.tv_nsec / 1000));
}

class LinuxFileSystem final : public FileSystem {
 public:
  Result<void> create_folders(const std::filesystem::path& folder) override {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return system_error("failed to create folder", folder, error.value());
    return {};
  }

  Result<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) const override {
    DIR* stream = opendir(folder.c_str());
    if (stream == nullptr) return system_error("failed to list folder", folder, errno);
    std::vector<DirectoryEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on error, and only a nonzero errno afterwards
      // tells them apart.
      errno = 0;
      const dirent* entry = readdir(stream);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      // The folder's own entry and its parent's are never listed.
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), is_regular_file(dirfd(stream), *entry)});
    }
    const int error_number = errno;
    closedir(stream);
    if (error_number != 0) return system_error("failed to list folder", folder, error_number);
    return entries;
  }

  Result<UtcTime> creation_time(const std::filesystem::path& file) const override {
    struct statx status {};
    // Both times are requested; the kernel sets a bit in stx_mask only for the fields it filled,
    // hence the fallback below.
    if (statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &status) != 0)
      return system_error("failed to read the times of", file, errno);
    if ((status.stx_mask & STATX_BTIME) != 0) return to_utc(status.stx_btime);
    return to_utc(status.stx_mtime);
  }

  Result<void> remove(const std::filesystem::path& file) override {
    if (unlink(file.c_str()) != 0) return system_error("failed to delete", file, errno);
    return {};
  }

  Result<std::unique_ptr<AppendFile>> open_append(const std::filesystem::path& file) override {
    // O_APPEND puts every write at the current end; O_CLOEXEC keeps the descriptor out of programs
    // started later; the umask trims the 0666 mode.
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor < 0) return system_error("failed to open", file, errno);
    return std::unique_ptr<AppendFile>(std::make_unique<LinuxAppendFile>(descriptor, file));
  }
};

}  // namespace

FileSystem& system_file_system() {
  // Never deleted, so the reference stays valid for the life of the process.
  static auto* const file_system = new LinuxFileSystem();
  return *file_system;
}

}  // namespace corvane::platform
