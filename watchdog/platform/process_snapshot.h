#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/step_error.h"

namespace watchdog::platform {

enum class SnapshotStep {
  open,   // the process list cannot be opened
  first,  // its first entry cannot be read
  next,   // it broke off after that
};
using SnapshotError = StepError<SnapshotStep>;

struct ProcessSnapshot {
  std::vector<std::uint32_t> pids;  // in the system's order
  MaybeError close_error;           // closing the list failed (the list itself is good)
};

// The running processes whose executable's file name is `name`, exactly and
// case-sensitively. Kernel threads and processes that end during the scan are
// left out; neither fails the scan.
std::variant<ProcessSnapshot, SnapshotError> SnapshotProcessesNamed(const std::string& name);

// The ID under which a snapshot lists the calling process.
std::uint32_t OwnProcessID();

}  // namespace watchdog::platform
