#include "base/buffered_line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace watchdog {
namespace {

using namespace std::chrono_literals;

std::string notice(std::uint64_t dropped) {
  return "dropped " + std::to_string(dropped) + "\n";
}

// A sink that a test holds (its write waits), lets take, or makes lose what
// it is given (a reader that has gone).
class TestSink {
 public:
  BufferedLineWriter::Sink sink() {
    return [this](std::string_view bytes) { return take(bytes); };
  }

  void Hold() {
    set([this] { held_ = true; });
  }
  void Release() {
    set([this] { held_ = false; });
  }
  void Lose(bool losing) {
    set([&] { losing_ = losing; });
  }

  // Waits until a write is held in the sink.
  void WaitForHeldWrite() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inWrite_ && held_; });
  }

  std::string taken() {
    const std::lock_guard lock(mutex_);
    return taken_;
  }
  std::size_t largestWrite() {
    const std::lock_guard lock(mutex_);
    return largest_;
  }

 private:
  template <class Change>
  void set(Change change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  bool take(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    inWrite_ = true;
    largest_ = std::max(largest_, bytes.size());
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    inWrite_ = false;
    if (losing_) return false;
    taken_ += bytes;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool losing_ = false;
  bool inWrite_ = false;
  std::string taken_;
  std::size_t largest_ = 0;
};

constexpr auto kPatience = std::chrono::milliseconds(20s);

TEST(BufferedLineWriter, AStalledSinkHoldsNoWriterAndDroppedLinesAreCountedInTheirPlace) {
  TestSink sink;
  BufferedLineWriter writer(sink.sink(), 20, notice);
  sink.Hold();
  writer.Write("line 1\n");
  sink.WaitForHeldWrite();
  writer.Write("line 2\n");  // 14 of 20 bytes
  writer.Write("line 3\n");  // does not fit
  writer.Write("line 4\n");
  writer.Flush(10ms);  // gives up on a sink that takes nothing
  EXPECT_EQ(sink.taken(), "");

  sink.Release();
  writer.Flush(kPatience);
  EXPECT_EQ(sink.taken(), "line 1\nline 2\ndropped 2\n");
  writer.Write("line 5\n");
  writer.Flush(kPatience);
  EXPECT_EQ(sink.taken(), "line 1\nline 2\ndropped 2\nline 5\n");
  EXPECT_LE(sink.largestWrite(), 20U);
}

TEST(BufferedLineWriter, LinesTheSinkLosesAreCountedIncludingThoseALostNoticeStoodFor) {
  TestSink sink;
  BufferedLineWriter writer(sink.sink(), 1024, notice);
  sink.Lose(true);
  writer.Write("a\n");
  writer.Write("b\n");
  writer.Flush(kPatience);
  writer.Write("c\n");  // behind a notice of 2, which is lost too
  writer.Flush(kPatience);
  sink.Lose(false);
  writer.Write("d\n");
  writer.Flush(kPatience);
  EXPECT_EQ(sink.taken(), "dropped 3\nd\n");
}

// Writers on several tasks race a sink that stalls now and then and loses
// some writes: every line arrives once, in its writer's order, or is counted
// as dropped; no write exceeds the bound.
TEST(BufferedLineWriter, RacingWritersLoseNoLineUncountedAndKeepTheirOrder) {
  constexpr int kWriters = 4;
  constexpr int kLines = 500;
  constexpr std::size_t kCapacity = 256;
  for (int round = 0; round < 20; ++round) {
    std::mutex mutex;
    std::string taken;
    std::size_t largest = 0;
    std::mt19937 random(static_cast<unsigned>(round));
    bool losing = true;
    auto sink = [&](std::string_view bytes) {
      std::unique_lock lock(mutex);
      largest = std::max(largest, bytes.size());
      const auto draw = random() % 8;
      if (draw == 0) {
        lock.unlock();
        std::this_thread::sleep_for(200us);
        lock.lock();
      }
      if (losing && draw == 1) return false;
      taken += bytes;
      return true;
    };
    {
      BufferedLineWriter writer(sink, kCapacity, notice);
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&writer, w] {
          for (int i = 0; i < kLines; ++i) {
            writer.Write("w" + std::to_string(w) + " " + std::to_string(i) + "\n");
          }
        });
      }
      for (auto& task : writers) task.join();
      writer.Flush(kPatience);
      {
        const std::lock_guard lock(mutex);
        losing = false;
      }
      writer.Write("end\n");  // brings the last notice
      writer.Flush(kPatience);
    }

    std::istringstream lines(taken);
    std::map<std::string, int> last;
    std::uint64_t arrived = 0;
    std::uint64_t counted = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("dropped ", 0) == 0) {
        counted += std::stoull(line.substr(8));
        continue;
      }
      ++arrived;
      if (line == "end") continue;
      const auto blank = line.find(' ');
      const int number = std::stoi(line.substr(blank + 1));
      const auto [previous, first] = last.emplace(line.substr(0, blank), number);
      if (!first) {
        ASSERT_GT(number, previous->second) << "out of order in round " << round;
        previous->second = number;
      }
    }
    EXPECT_EQ(arrived + counted, static_cast<std::uint64_t>(kWriters * kLines + 1)) << "round " << round;
    EXPECT_LE(largest, kCapacity);
  }
}

// Ended at any moment (a write under way, lines waiting, nothing to do), the
// writer waits for the sink's write and hands it nothing more.
TEST(BufferedLineWriter, EndsAtAnyMoment) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::mutex mutex;
    std::string taken;
    std::string written;
    {
      BufferedLineWriter writer(
          [&](std::string_view bytes) {
            std::this_thread::sleep_for(std::chrono::microseconds(bytes.size() % 50));
            const std::lock_guard lock(mutex);
            taken += bytes;
            return true;
          },
          1024, notice);
      const auto lines = random() % 20;
      for (unsigned i = 0; i < lines; ++i) {
        const std::string line = std::to_string(i) + "\n";
        writer.Write(line);
        written += line;
      }
    }
    const std::lock_guard lock(mutex);
    EXPECT_EQ(written.rfind(taken, 0), 0U) << "round " << round << ": not a beginning of what was written";
  }
}

}  // namespace
}  // namespace watchdog
