#include "base/buffered_line_writer.h"

#include <algorithm>
#include <utility>

namespace watchdog {

BufferedLineWriter::BufferedLineWriter(Sink sink, std::size_t capacityBytes, DropNotice notice)
    : sink_(std::move(sink)),
      capacity_(capacityBytes),
      notice_(std::move(notice)),
      task_([this] { run(); }) {}

BufferedLineWriter::~BufferedLineWriter() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  task_.join();
}

bool BufferedLineWriter::hasRoomFor(std::size_t bytes) const {
  return pending_.size() + inFlight_ + bytes <= capacity_;
}

void BufferedLineWriter::noteDropped() {
  if (dropped_ == 0) return;
  const std::string notice = notice_(dropped_);
  if (!hasRoomFor(notice.size())) return;
  pending_ += notice;
  noticedInPending_ += dropped_ - 1;
  dropped_ = 0;
}

void BufferedLineWriter::Write(std::string_view line) {
  {
    const std::lock_guard lock(mutex_);
    noteDropped();
    // While lines are counted as dropped, a later one goes only behind their
    // notice.
    if (dropped_ > 0 || !hasRoomFor(line.size())) {
      ++dropped_;
      return;
    }
    pending_ += line;
  }
  changed_.notify_all();
}

void BufferedLineWriter::Flush(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  while (!drained()) {
    const std::uint64_t seen = sinkWrites_;
    if (!changed_.wait_for(lock, patience, [&] { return drained() || sinkWrites_ != seen; })) return;
  }
}

void BufferedLineWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
    if (closing_) return;
    std::string chunk;
    chunk.swap(pending_);
    const std::uint64_t noticed = std::exchange(noticedInPending_, 0);
    inFlight_ = chunk.size();
    lock.unlock();
    const bool written = sink_(chunk);
    lock.lock();
    inFlight_ = 0;
    ++sinkWrites_;
    if (written) {
      noteDropped();
    } else {
      dropped_ += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n')) + noticed;
    }
    changed_.notify_all();
  }
}

}  // namespace watchdog
