#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace watchdog::service {

// What tells a process that the service manager started it.
struct ProcessFacts {
  std::optional<std::string> parentName;  // none: the parent is not found
  std::string invocationID;               // INVOCATION_ID, set for every unit the manager runs
  std::string notifySocket;               // NOTIFY_SOCKET, set for a unit that reports its status
};

// The process runs as a service when its parent is the service manager and
// the manager handed it a unit's invocation or status socket; a console
// child of a service inherits the variables but not the parent.
bool RunsAsService(const ProcessFacts& facts);

// Reads the facts of this process: its parent's name from `procRoot`, the
// variables through `getenv`. Fails when the process list cannot be read.
Result<ProcessFacts> ReadProcessFacts(const std::filesystem::path& procRoot, long parentID,
                                      const std::function<const char*(const char*)>& getenv);

// This process's answer.
Result<bool> RunsAsServiceHere();

}  // namespace watchdog::service
