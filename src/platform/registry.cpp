/*
 * Holds the registry's shared helpers. dword() picks the number out of a value's variant, and
 * read() opens the key with read access, returns any open error unchanged, and otherwise asks the
 * key for the value.
 */
#include "platform/registry.h"

namespace corvane::platform {

std::optional<std::uint32_t> RegistryValue::dword() const {
  if (const auto* number = std::get_if<std::uint32_t>(&data)) return *number;
  return std::nullopt;
}

Result<std::optional<RegistryValue>> Registry::read(Hive hive, std::string_view path,
                                                    std::string_view name) const {
  auto key = open(hive, path, KeyAccess::read);
  if (!key) return std::move(key).error();
  return key.value()->read(name);
}

}  // namespace corvane::platform
