#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/proc_files_linux.h"
#include "platform/process_handle.h"
#include "platform/process_snapshot.h"

namespace watchdog::platform {

namespace {

// Reading each process's executable link costs several times what listing it
// does, so the links are read while /proc is still being listed, in chunks,
// by this thread and helpers that start as unread chunks pile up. A short
// list is read by this thread alone: a helper's start and join, which can wait
// for a free core, would cost more than it saves.
constexpr std::size_t kMaxScanThreads = 8;
constexpr std::size_t kListingChunkBytes = 2048;  // some 80 entries: a helper has work early
constexpr std::size_t kChunksBeforeHelpers = 4;   // some 300 processes

std::optional<std::uint32_t> pidOfEntry(const char* entry_name) {
  std::uint32_t pid = 0;
  const char* end = entry_name + std::strlen(entry_name);
  const auto [stop, error] = std::from_chars(entry_name, end, pid);
  if (error != std::errc() || stop != end || pid == 0) return std::nullopt;
  return pid;
}

// Whether the executable of process `pid` is the tray's. Kernel threads have
// no executable, and a process that ended meanwhile has none left: neither is.
bool runsTray(int proc_fd, std::uint32_t pid, const TrayExecutable& tray) {
  char exe_path[32];
  const auto [end, error] = std::to_chars(exe_path, exe_path + sizeof exe_path - 5, pid);
  if (error != std::errc()) return false;
  std::memcpy(end, "/exe", 5);
  char target[PATH_MAX];
  const ssize_t length = readlinkat(proc_fd, exe_path, target, sizeof target);
  return length > 0 && tray.Matches({target, static_cast<std::size_t>(length)});
}

// The processes of one read of /proc, and those of them found to be named.
struct Chunk {
  std::vector<std::uint32_t> pids;
  std::vector<std::uint32_t> named;
};

// Chunks in /proc's order as they are listed; each is claimed by one thread.
class ChunkQueue {
 public:
  // How many chunks wait for a thread, this one included.
  std::size_t push(Chunk chunk) {
    std::size_t waiting = 0;
    {
      const std::lock_guard lock(mutex_);
      chunks_.push_back(std::move(chunk));
      waiting = chunks_.size() - claimed_;
    }
    ready_.notify_one();
    return waiting;
  }

  void endListing() {
    {
      const std::lock_guard lock(mutex_);
      listed_ = true;
    }
    ready_.notify_all();
  }

  // The next unclaimed chunk, waiting for one while listing goes on; null once
  // every chunk is claimed and the listing has ended. Chunks never move, so
  // the one returned stays valid while others are pushed.
  Chunk* claim() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return claimed_ < chunks_.size() || listed_; });
    return claimed_ < chunks_.size() ? &chunks_[claimed_++] : nullptr;
  }

  // Every claim has been served and its thread joined.
  std::vector<std::uint32_t> namedInOrder() const {
    std::vector<std::uint32_t> named;
    for (const auto& chunk : chunks_) named.insert(named.end(), chunk.named.begin(), chunk.named.end());
    return named;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
  std::size_t claimed_ = 0;
  bool listed_ = false;
};

// Ends the queue's listing when it goes out of scope.
struct ListingEnd {
  ChunkQueue& queue;
  ~ListingEnd() { queue.endListing(); }
};

Chunk pidsListed(const char* entries, std::size_t length) {
  Chunk chunk;
  for (std::size_t offset = 0; offset < length;) {
    dirent64 entry_header;  // copied out, not cast: the buffer holds bytes, not dirent64 objects
    std::memcpy(&entry_header, entries + offset, offsetof(dirent64, d_name));
    const char* entry_name = entries + offset + offsetof(dirent64, d_name);
    if (const auto pid = pidOfEntry(entry_name)) chunk.pids.push_back(*pid);
    offset += entry_header.d_reclen;
  }
  return chunk;
}

std::size_t maxScanHelpers() {
  static const std::size_t helpers =  // the count of cores is read from a file each time
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxScanThreads) - 1;
  return helpers;
}

}  // namespace

std::uint32_t OwnProcessID() {
  // /proc may belong to another PID namespace than the caller's own: its
  // "self" link names the caller as the snapshot sees it.
  const auto self = ReadLink(AT_FDCWD, "/proc/self");
  if (self.Ok()) {
    if (const auto pid = pidOfEntry(self.Value().c_str())) return *pid;
  }
  return static_cast<std::uint32_t>(getpid());
}

std::variant<ProcessSnapshot, SnapshotError> SnapshotTrayProcesses(const TrayExecutable& tray) {
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return SnapshotError{SnapshotStep::open, SystemError(errno)};

  ChunkQueue queue;
  const auto scan = [&] {
    while (Chunk* chunk = queue.claim()) {
      for (const auto pid : chunk->pids) {
        if (runsTray(proc, pid, tray)) chunk->named.push_back(pid);
      }
    }
  };
  std::optional<SnapshotError> failure;
  try {
    std::vector<std::jthread> helpers;
    // Declared after the helpers, so that an exception too ends the listing
    // before they are joined; otherwise they would wait for chunks forever.
    const ListingEnd listing_end{queue};
    const std::size_t max_helpers = maxScanHelpers();
    alignas(dirent64) char entries[kListingChunkBytes];
    std::size_t chunks_listed = 0;
    for (bool first = true;; first = false) {
      const ssize_t length = getdents64(proc, entries, sizeof entries);
      if (length < 0) {
        failure = SnapshotError{first ? SnapshotStep::first : SnapshotStep::next, SystemError(errno)};
        break;
      }
      if (length == 0) break;
      Chunk chunk = pidsListed(entries, static_cast<std::size_t>(length));
      if (chunk.pids.empty()) continue;  // /proc's own files come first
      const std::size_t waiting = queue.push(std::move(chunk));
      ++chunks_listed;
      if (chunks_listed >= kChunksBeforeHelpers && waiting > helpers.size() && helpers.size() < max_helpers) {
        try {
          helpers.emplace_back(scan);
        } catch (const std::system_error&) {
          // No thread to be had: those running do its share.
        }
      }
    }
    queue.endListing();
    scan();
  } catch (...) {  // the helpers are joined by now
    close(proc);
    throw;
  }

  if (failure) {
    close(proc);
    return std::move(*failure);
  }
  ProcessSnapshot snapshot;
  snapshot.pids = queue.namedInOrder();
  if (close(proc) != 0) snapshot.close_error = SystemError(errno);
  return snapshot;
}

}  // namespace watchdog::platform
