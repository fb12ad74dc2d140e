#include "base/standard_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace watchdog {
namespace {

// Standard error on a pipe that nobody reads until the test says so.
class StalledStandardError {
 public:
  StalledStandardError() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    reader_ = ends[0];
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
  }
  ~StalledStandardError() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(reader_);
  }
  StalledStandardError(const StalledStandardError&) = delete;
  StalledStandardError& operator=(const StalledStandardError&) = delete;

  // Reads until what was read holds `text` and a line feed after it; gives up
  // after 20 s without a byte.
  std::string ReadPast(const std::string& text) {
    std::string read;
    for (;;) {
      const auto found = read.find(text);
      if (found != std::string::npos && read.find('\n', found) != std::string::npos) return read;
      pollfd wait{.fd = reader_, .events = POLLIN, .revents = 0};
      char buffer[4096];
      if (poll(&wait, 1, 20000) <= 0) return read;
      const ssize_t count = ::read(reader_, buffer, sizeof buffer);
      if (count <= 0) return read;
      read.append(buffer, static_cast<std::size_t>(count));
    }
  }

 private:
  int reader_ = -1;
  int saved_ = -1;
};

// Lines written while the reader stalls neither wait for it nor pile up past
// the bound: those that do not fit are dropped, and once the reader goes on
// a line in the log's own format says how many, after the lines that came.
TEST(StandardError, AStalledReaderHoldsNoWriterAndLearnsHowManyLinesWereDropped) {
  constexpr int kLines = 2000;  // 200 kB: more than the pipe and the buffer hold
  const std::string line = std::string(99, 'x') + "\n";
  StalledStandardError stalled;
  for (int i = 0; i < kLines; ++i) WriteStandardError(line);
  FlushStandardError();  // gives up: the reader takes nothing

  const std::string read = stalled.ReadPast(" WARN dropped log lines count=");
  std::smatch notice;
  ASSERT_TRUE(std::regex_search(
      read, notice, std::regex(R"(\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN dropped log lines count=(\d+)\n$)")))
      << read.substr(read.size() > 200 ? read.size() - 200 : 0);
  const std::string before = read.substr(0, static_cast<std::size_t>(notice.position(0)) + 1);
  std::size_t written = 0;
  for (std::size_t at = 0; at < before.size(); at += line.size()) {
    ASSERT_EQ(before.compare(at, line.size(), line), 0) << "a line was cut or mixed at byte " << at;
    ++written;
  }
  EXPECT_EQ(written + std::stoul(notice[1]), static_cast<std::size_t>(kLines));
  EXPECT_GT(std::stoul(notice[1]), 0U);
}

}  // namespace
}  // namespace watchdog
