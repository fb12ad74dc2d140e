#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/process_handle.h"
#include "platform/process_snapshot.h"

namespace watchdog::platform {

namespace {

// Reading each process's executable link dominates a scan; a few threads share
// that work, each taking at least so many processes to be worth its start.
constexpr std::size_t kMaxScanThreads = 4;
constexpr std::size_t kMinPidsPerThread = 256;
constexpr std::size_t kScanBatch = 64;

std::optional<std::uint32_t> pidOfEntry(const char* entry_name) {
  std::uint32_t pid = 0;
  const char* end = entry_name + std::strlen(entry_name);
  const auto [stop, error] = std::from_chars(entry_name, end, pid);
  if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
  return pid;
}

// The process IDs that /proc lists, in its order.
std::variant<std::vector<std::uint32_t>, SnapshotError> listPids(DIR* proc) {
  std::vector<std::uint32_t> pids;
  bool first = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(proc);
    if (entry == nullptr) {
      if (errno != 0)
        return SnapshotError{first ? SnapshotStep::first : SnapshotStep::next, SystemError(errno)};
      return pids;
    }
    first = false;
    if (const auto pid = pidOfEntry(entry->d_name)) pids.push_back(*pid);
  }
}

// Whether the executable of process `pid` has the file name `name`. Kernel
// threads have no executable, and a process that ended meanwhile has none
// left: neither has a name.
bool executableNamed(int proc_fd, std::uint32_t pid, const std::string& name) {
  char exe_path[32];
  const auto [end, error] = std::to_chars(exe_path, exe_path + sizeof exe_path - 5, pid);
  if (error != std::errc()) return false;
  std::memcpy(end, "/exe", 5);
  char target[PATH_MAX];
  const ssize_t length = readlinkat(proc_fd, exe_path, target, sizeof target);
  return length > 0 && ExecutableFileName({target, static_cast<std::size_t>(length)}) == name;
}

// Those of `pids` whose executable's file name is `name`, in their order. This
// thread and a few helpers take batches of `pids` in turn until none is left,
// so the share of a helper that starts late falls to the others.
std::vector<std::uint32_t> pidsNamed(int proc_fd, const std::vector<std::uint32_t>& pids,
                                     const std::string& name) {
  std::vector<char> named(pids.size());  // one byte each: the threads never share a memory location
  std::atomic<std::size_t> next_batch{0};
  const auto scan = [&] {
    for (std::size_t begin = 0; (begin = next_batch.fetch_add(kScanBatch)) < pids.size();) {
      const std::size_t end = std::min(pids.size(), begin + kScanBatch);
      for (std::size_t i = begin; i < end; ++i) named[i] = executableNamed(proc_fd, pids[i], name);
    }
  };
  const std::size_t threads = std::min(
      {kMaxScanThreads, std::size_t{std::thread::hardware_concurrency()}, pids.size() / kMinPidsPerThread});
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(scan);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others do its share
    }
  }
  scan();
  helpers.clear();  // joins them
  std::vector<std::uint32_t> found;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (named[i]) found.push_back(pids[i]);
  }
  return found;
}

}  // namespace

std::variant<ProcessSnapshot, SnapshotError> SnapshotProcessesNamed(const std::string& name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return SnapshotError{SnapshotStep::open, SystemError(errno)};
  auto listed = listPids(proc);
  if (auto* failure = std::get_if<SnapshotError>(&listed)) {
    closedir(proc);
    return std::move(*failure);
  }
  ProcessSnapshot snapshot;
  snapshot.pids = pidsNamed(dirfd(proc), std::get<std::vector<std::uint32_t>>(listed), name);
  if (closedir(proc) != 0) snapshot.close_error = SystemError(errno);
  return snapshot;
}

}  // namespace watchdog::platform
