/*
 * Decides whether the engine runs at all by reading the InstallationType string value under the
 * CurrentVersion key of the engine's registry store. Only the exact value "Server Core" gives
 * false. A read failure comes back as a wrapped error, and Run then stops before its first pass.
 */
#include "base/logging_context.h"
#include "engine/process_watchdog.h"
#include "registry/windows_registry.h"

namespace watchdog {

namespace {

constexpr std::string_view kCurrentVersionKey = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)";
constexpr std::string_view kInstallationTypeValue = "InstallationType";
// Compared byte for byte: another letter case is another installation type.
constexpr std::string_view kServerCore = "Server Core";

}  // namespace

Result<bool> processWatchdog::shouldRun(const Context& ctx) {
  const Logger logger = logging::FromContext(ctx);
  Result<std::string> value =
      WindowsRegistry(*registry).GetStringValue(kCurrentVersionKey, kInstallationTypeValue);
  if (!value.Ok()) return Wrap("failed to get installation type", value.Err());
  logger.Debug("InstallationType", {Attr("value", value.Value())});
  // For example, "Client" or "server core" gives true.
  return value.Value() != kServerCore;
}

}  // namespace watchdog
