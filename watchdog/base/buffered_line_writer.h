#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace watchdog {

// Hands whole lines to a sink that may block (a pipe whose reader stalls, a
// stuck journal) on a task of its own, so a writer never waits for the sink.
// Lines wait in a buffer bounded in bytes. A line that does not fit, or that
// the sink lost, is dropped and counted; once the sink takes more, a line
// made by the notice says how many, where they would have been.
class BufferedLineWriter {
 public:
  // Writes all of `bytes`, blocking as long as that takes; false when they
  // are lost (the reader has gone).
  using Sink = std::function<bool(std::string_view bytes)>;
  // The line that says `dropped` lines were dropped, line feed included.
  using DropNotice = std::function<std::string(std::uint64_t dropped)>;

  BufferedLineWriter(Sink sink, std::size_t capacityBytes, DropNotice notice);
  // Waits for the sink's write under way, if any; lines not yet handed to the
  // sink are lost.
  ~BufferedLineWriter();
  BufferedLineWriter(const BufferedLineWriter&) = delete;
  BufferedLineWriter& operator=(const BufferedLineWriter&) = delete;

  // Never waits for the sink.
  void Write(std::string_view line);

  // Waits until every line written so far has been handed to the sink and
  // the sink is done with it, or until the sink has finished no write for
  // `patience`.
  void Flush(std::chrono::milliseconds patience);

 private:
  void run();
  bool hasRoomFor(std::size_t bytes) const;
  bool drained() const { return pending_.empty() && inFlight_ == 0; }
  // Puts the notice of the dropped lines in the buffer when it fits.
  void noteDropped();

  const Sink sink_;
  const std::size_t capacity_;
  const DropNotice notice_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  std::size_t inFlight_ = 0;  // bytes the sink is writing; they count against the bound
  std::uint64_t dropped_ = 0;
  // Lines that the notices in `pending_` stand for, beyond the one line each
  // is: a notice the sink loses gives its count back.
  std::uint64_t noticedInPending_ = 0;
  std::uint64_t sinkWrites_ = 0;  // finished, written or lost
  bool closing_ = false;
  std::thread task_;  // last: starts once the rest is in place
};

}  // namespace watchdog
