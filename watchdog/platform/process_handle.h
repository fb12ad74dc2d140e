#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "platform/step_error.h"

namespace watchdog::platform {

enum class OwnerStep {
  open_process,  // the process has ended or cannot be inspected
  read_owner,    // its credentials cannot be read
  missing,       // its credentials name no user
};
using OwnerError = StepError<OwnerStep>;

enum class TerminateStep {
  ended,    // the process had already ended
  refused,  // the system refused the signal
};
using TerminateError = StepError<TerminateStep>;

// One process held open for its whole life, so that an operation never reaches
// another process that took over its ID after it ended.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;

  virtual std::uint32_t Pid() const = 0;

  // True once the process has ended (a zombie counts as ended), also when
  // another handle or ReapEndedChildren reaped it; the watchdog's own
  // children are reaped here.
  virtual Result<bool> HasEnded() = 0;

  // The path of the process's executable file, read while it still runs
  // (see ExecutableFilePath).
  virtual Result<std::string> ExecutablePath() const = 0;

  // The real user ID of the process, read while it still runs.
  virtual std::variant<std::uint32_t, OwnerError> Owner() const = 0;

  // Ends the process at once (SIGKILL).
  virtual std::optional<TerminateError> Terminate() = 0;
};

// Opens the running process `pid`.
Result<std::unique_ptr<ProcessHandle>> OpenProcess(std::uint32_t pid);

// Reaps the watchdog's children that ended after their last handle was
// dropped while they ran, so that none stays a zombie. No other process is
// touched: neither another child of the watchdog nor a later holder of an ID.
void ReapEndedChildren();

// The path that an executable link names, without the " (deleted)" mark that
// the kernel adds once the file has been replaced; a view into `link_target`.
std::string_view ExecutableFilePath(std::string_view link_target);

// The file name that an executable link names: the last element of its path;
// a view into `link_target`.
std::string_view ExecutableFileName(std::string_view link_target);

}  // namespace watchdog::platform
