#include "engine/process_watchdog.h"
#include "engine/system.h"

namespace watchdog {

std::unique_ptr<processWatchdog> NewProcessWatchdog(std::string cmd,
                                                    std::shared_ptr<MonitoredResource> resource,
                                                    const std::vector<WatchdogOption>& options) {
  auto engine = std::make_unique<processWatchdog>(std::move(cmd), std::move(resource), findProcessesByName,
                                                  findActiveSessions);
  for (const auto& option : options) option(*engine);
  return engine;
}

}  // namespace watchdog
