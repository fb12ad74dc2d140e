/*
 * Builds the engine used by the program: a process finder bound to the tray path, and the system's
 * session listing. Each option is then applied to the finished engine in the order given, so a
 * later option overrides an earlier one on the same field.
 */
#include "engine/process_watchdog.h"
#include "engine/system.h"

namespace watchdog {

std::unique_ptr<processWatchdog> NewProcessWatchdog(std::string cmd,
                                                    std::shared_ptr<MonitoredResource> resource,
                                                    const std::vector<WatchdogOption>& options) {
  // A tray started through a symbolic link runs under its target's name.
  ProcessFinder finder = [trayPath = cmd](const Context& ctx, const std::string& name) {
    // The engine passes only the file name; the captured tray path lets the system finder also
    // match processes by the file the path resolves to.
    return findProcessesByName(ctx, name, trayPath);
  };
  auto engine = std::make_unique<processWatchdog>(std::move(cmd), std::move(resource), std::move(finder),
                                                  findActiveSessions);
  for (const auto& option : options) option(*engine);
  return engine;
}

}  // namespace watchdog
