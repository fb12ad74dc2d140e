#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/process_handle.h"
#include "platform/process_snapshot.h"

namespace watchdog::platform {

namespace {

std::optional<std::uint32_t> pidOfEntry(const char* entry_name) {
  std::uint32_t pid = 0;
  const char* end = entry_name + std::strlen(entry_name);
  const auto [stop, error] = std::from_chars(entry_name, end, pid);
  if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
  return pid;
}

}  // namespace

std::variant<ProcessSnapshot, SnapshotError> SnapshotProcessesNamed(const std::string& name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return SnapshotError{SnapshotStep::open, SystemError(errno)};
  const int proc_fd = dirfd(proc);

  ProcessSnapshot snapshot;
  char exe_path[32];
  char target[PATH_MAX];
  bool first = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(proc);
    if (entry == nullptr) {
      if (errno != 0) {
        const int error = errno;
        closedir(proc);
        return SnapshotError{first ? SnapshotStep::first : SnapshotStep::next, SystemError(error)};
      }
      break;
    }
    first = false;
    const auto pid = pidOfEntry(entry->d_name);
    if (!pid) continue;
    // Kernel threads have no executable, and a process that ended meanwhile
    // has none left: both fail here and are skipped.
    const auto [end, error] = std::to_chars(exe_path, exe_path + sizeof exe_path - 5, *pid);
    if (error != std::errc()) continue;
    std::memcpy(end, "/exe", 5);
    const ssize_t length = readlinkat(proc_fd, exe_path, target, sizeof target);
    if (length > 0 && ExecutableFileName({target, static_cast<std::size_t>(length)}) == name) {
      snapshot.pids.push_back(*pid);
    }
  }
  if (closedir(proc) != 0) snapshot.close_error = SystemError(errno);
  return snapshot;
}

}  // namespace watchdog::platform
