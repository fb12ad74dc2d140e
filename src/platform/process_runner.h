#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/read_only_file.h"

namespace corvane::platform {

struct ProcessCommand {
  // An executable by path, or one held open: that very file runs.
  std::variant<std::filesystem::path, const ReadOnlyFile*> program;
  // Passed as they are, one argument each; no command interpreter sees them.
  std::vector<std::string> arguments;
  // Given to the child as descriptors 3, 4, ... (readable as /dev/fd/N).
  std::vector<const ReadOnlyFile*> inherited_files;
  // The child is killed when it runs longer.
  std::chrono::milliseconds timeout{std::chrono::minutes(15)};
};

// How a process ended: its exit code, or the signal that killed it.
struct ExitStatus {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  int code = 0;  // the exit code or the signal number

  bool success() const { return kind == Kind::exited && code == 0; }
};

// How much of each output stream a run keeps: its last bytes.
inline constexpr std::size_t kKeptOutputBytes = 64 * 1024;

// One output stream of a child: the last kKeptOutputBytes it wrote, and how
// many it wrote in all.
struct CapturedOutput {
  std::string kept;
  std::uint64_t written = 0;

  bool cut() const { return written > kept.size(); }
};

struct ProcessOutput {
  ExitStatus status;
  CapturedOutput standard_output;
  CapturedOutput standard_error;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program with the environment and folder of this process and no
  // standard input, captures the ends of its standard output and error, and
  // waits for its end. An error when it cannot start or outlives its timeout.
  virtual Result<ProcessOutput> run(const ProcessCommand& command) = 0;
};

ProcessRunner& system_process_runner();

}  // namespace corvane::platform
