/*
 * Reports the tray application as disabled while the flag file exists, logging each time it finds
 * the file; the default constructor takes the flag file's path from the process's paths.
 */
#include "config/agent_resource.h"

#include <filesystem>

#include "base/logging_context.h"
#include "config/paths.h"

namespace watchdog::agent_resource {

AgentResource::AgentResource() : AgentResource(config::ProcessPaths().DisableUIFilePath) {}

bool AgentResource::IsUIDisabled(const Context& ctx) const {
  std::error_code error;
  const auto status = std::filesystem::status(disableFilePath_, error);
  // An error from status, such as a folder that cannot be searched, also reads as not disabled.
  if (error || status.type() == std::filesystem::file_type::not_found) return false;
  logging::FromContext(ctx).Info("Disabling UI watchdog as UI is disabled file is present");
  return true;
}

}  // namespace watchdog::agent_resource
