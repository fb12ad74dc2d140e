#pragma once

#include <string>

#include "base/context.h"
#include "engine/process.h"

namespace watchdog::agent_resource {

// The monitored resource of this system: the tray application is disabled
// while the flag file exists.
class AgentResource final : public MonitoredResource {
 public:
  // Tests the process's DisableUIFilePath.
  AgentResource();
  explicit AgentResource(std::string disableFilePath) : disableFilePath_(std::move(disableFilePath)) {}

  bool IsDisabled(const Context& ctx) override { return IsUIDisabled(ctx); }

  // Whether the flag file (or a folder of its name) exists; any failure to
  // tell counts as not disabled.
  bool IsUIDisabled(const Context& ctx) const;

 private:
  std::string disableFilePath_;
};

}  // namespace watchdog::agent_resource
