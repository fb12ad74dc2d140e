/*
 * Reads a string value through a RegistryStore. Key failures are wrapped as open errors, and value
 * failures, including a non-string type, become one value error that carries the cause as
 * reason=<text>.
 */
#include "registry/windows_registry.h"

#include "base/logger.h"

namespace watchdog {

namespace {

// The cause is printed in its attribute form, reason=<text>.
Error valueError(const Error& cause) {
  const Attr reason("reason", cause);
  return Error("failed to get registry value: " + reason.Key() + "=" + reason.Value());
}

}  // namespace

Result<std::string> WindowsRegistry::GetStringValue(std::string_view path, std::string_view name) const {
  auto key = store_.OpenKey(path);
  if (!key.Ok()) return Wrap("failed to open registry key", key.Err());
  auto value = key.Value()->QueryValue(name);
  if (!value.Ok()) return valueError(value.Err());
  const RegistryValueType type = value.Value().type;
  // Dword and Other values are refused.
  if (type != RegistryValueType::String && type != RegistryValueType::ExpandString) {
    return valueError(Error("unexpected key value type"));
  }
  return std::move(value.Value().text);
}

}  // namespace watchdog
