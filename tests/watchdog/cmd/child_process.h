#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace watchdog::testing {

// A program run by a test, with its standard output and error collected.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;  // after the program's path
    std::vector<std::string> env;   // NAME=value, the whole environment
    std::optional<uid_t> uid;       // run as this user (needs root)
    // Runs in the child between fork and exec: async-signal-safe calls only.
    std::function<void()> beforeExec;
    // Standard error is a pipe whose reader has gone: a write to it fails, or
    // raises SIGPIPE unless the program ignores that.
    bool closedError = false;
    // Standard error is a full pipe that nobody reads: a write to it waits
    // until the test ends.
    bool stalledError = false;
  };

  ChildProcess(const std::string& path, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Collects output until standard error holds `text`; false when the program
  // ended or `guard` passed first.
  bool WaitForError(const std::string& text, std::chrono::milliseconds guard = std::chrono::seconds(20));

  void Signal(int signal) const;

  // A stalled standard error is read from now on.
  void ResumeError();

  // Collects the rest of the output and waits for the end: the exit status,
  // or 128 + the signal that ended it; none when it still runs after `guard`
  // (it is then killed).
  std::optional<int> Wait(std::chrono::milliseconds guard = std::chrono::seconds(20));

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is there, waiting up to `timeout`; the bytes read.
  std::size_t collect(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int stalledFd_ = -1;  // the read end of a stalled standard error, never read
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

}  // namespace watchdog::testing
