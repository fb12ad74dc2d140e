#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// What makes a process an instance of the tray application: its executable's
// file name is `name`, exactly and case-sensitively, or its executable is the
// file at `file`, a path without symbolic links (none when empty). A tray
// started through a link runs the link's target, whose name may differ.
struct TrayExecutable {
  std::string name;
  std::string file;

  // Whether the executable that `link_target` names (as /proc shows it) is one.
  bool Matches(std::string_view link_target) const;
};

// The running processes whose executable `tray` matches. Kernel threads and
// processes that end during the scan are left out; neither fails the scan.
std::variant<ProcessSnapshot, SnapshotError> SnapshotTrayProcesses(const TrayExecutable& tray);

// The ID under which a snapshot lists the calling process.
std::uint32_t OwnProcessID();

}  // namespace watchdog::platform
