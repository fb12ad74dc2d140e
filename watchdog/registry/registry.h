#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace watchdog {

enum class RegistryValueType { String, ExpandString, Dword, Other };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::Other;
  std::string text;          // String and ExpandString
  std::uint32_t number = 0;  // Dword
};

// An opened key of the machine's registry, read only.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The value `name`; a missing value is an error.
  virtual Result<RegistryValue> QueryValue(std::string_view name) const = 0;
};

// The machine's registry (HKEY_LOCAL_MACHINE, 64-bit view), read only.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Opens the key `path`, whose parts are separated by backslashes.
  virtual Result<std::unique_ptr<RegistryKey>> OpenKey(std::string_view path) const = 0;
};

// The system's machine registry.
std::unique_ptr<RegistryStore> MachineRegistry();

}  // namespace watchdog
