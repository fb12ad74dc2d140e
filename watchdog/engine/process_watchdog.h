#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "engine/process.h"
#include "registry/registry.h"

namespace watchdog {

inline constexpr Clock::Duration defaultPollInterval = std::chrono::seconds(30);

// The engine: keeps one tray process tracked for each user who has an active
// session. Everything here runs on the task that calls Run; nothing is locked.
// The fields are open so that options can change the engine under construction.
class processWatchdog {
 public:
  processWatchdog(std::string cmd, std::shared_ptr<MonitoredResource> resource, ProcessFinder finder,
                  SessionSource sessions);

  // Runs the engine until `ctx` ends, then terminates every tracked process and
  // returns. Returns at once when the installation type rules the engine out.
  void Run(const Context& ctx);

  // One pass.
  MaybeError ensureProperState(const Context& ctx);
  MaybeError syncState(const Context& ctx);
  void pruneDeadProcesses(const Context& ctx);
  MaybeError addExistingProcess(const Context& ctx);
  bool ResourceDisabled(const Context& ctx);
  MaybeError attemptToStartProcessOnActiveUsers(const Context& ctx);
  Sessions filterSessions(Sessions sessions);
  MaybeError stopActiveProcesses(const Context& ctx);

  // False on a Server Core installation; an error when the installation type
  // cannot be read.
  Result<bool> shouldRun(const Context& ctx);

  std::string command;  // the tray path
  std::vector<std::string> args;
  EnvironmentVariables envVars;
  std::string processName;                               // the last element of `command`
  std::shared_ptr<MonitoredResource> monitoredResource;  // absent counts as disabled
  Clock::Duration pollInterval = defaultPollInterval;
  std::map<std::string, std::unique_ptr<processStatusKiller>> currentPIDs;  // by user ID
  ProcessFinder findProcessesByName;
  SessionSource enumerateSessions;
  // Where the installation type is read.
  std::shared_ptr<const RegistryStore> registry;
  const Clock* clock = &SystemClock();
};

using WatchdogOption = std::function<void(processWatchdog&)>;

// Copies every entry of `env` into the environment of started processes, an
// existing name taking the new value.
WatchdogOption WithEnvironmentVariables(EnvironmentVariables env);

// The last element of a path: what follows its last slash or backslash, and
// nothing of a drive ("C:").
std::string lastPathElement(std::string_view path);

// An engine for the tray executable at `cmd` over the system's sessions and
// processes; the options are applied in order.
std::unique_ptr<processWatchdog> NewProcessWatchdog(std::string cmd,
                                                    std::shared_ptr<MonitoredResource> resource,
                                                    const std::vector<WatchdogOption>& options = {});

}  // namespace watchdog
