#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ChildOptions {
  std::vector<std::string> arguments{};                            // after the program path
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of this process's
  bool close_standard_output = false;
  std::optional<unsigned long> open_file_limit{};
};

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` to its end and collects what it wrote.
ChildResult run_child(const std::string& program, const ChildOptions& options);

// What each open descriptor of this process refers to, by number: a path, or
// a kernel object such as "socket:[1234]".
std::map<int, std::string> open_descriptors();

// What a program started from this process now holds beyond 0 to 2, when it
// is started the way a library starts its helpers: fork and exec, closing
// nothing, so only close-on-exec keeps a descriptor out of it.
std::vector<std::string> descriptors_a_child_inherits();

// A program left running beside the test, its standard input held open. The
// end of the handle kills it (SIGKILL, which ends a stopped process too) and
// reaps it.
class RunningChild {
 public:
  // Starts `program` and waits until it prints the line `ready_line`; throws
  // when it ends first.
  RunningChild(const std::string& program, const ChildOptions& options, const std::string& ready_line);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // Sends `signal_number` to the child (SIGSTOP freezes it).
  void signal(int signal_number) const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace corvane::testing
