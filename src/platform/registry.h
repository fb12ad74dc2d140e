#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace corvane::platform {

enum class Hive { machine, current_user };

// What an opened key may do besides reading: `notify` lets it wait for changes.
enum class KeyAccess { read, notify };

// A value of a type this program does not interpret; `type` names it.
struct OtherTypeValue {
  std::string type;
  friend bool operator==(const OtherTypeValue&, const OtherTypeValue&) = default;
};

struct RegistryValue {
  std::variant<std::uint32_t, std::string, OtherTypeValue> data;

  // The number when the value is a DWORD, else nothing.
  std::optional<std::uint32_t> dword() const;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// An opened key, read only.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // The value `name` of this key; nothing when the key has no such value.
  virtual Result<std::optional<RegistryValue>> read(std::string_view name) const = 0;

  // Blocks until a value of this key is set, added or removed (subkeys are not
  // watched). Needs KeyAccess::notify. Every change made after the key was
  // opened ends a wait; changes made before a wait begins end it at once, all
  // together. Such a key is followed by its path as a reader resolves it now:
  // its appearance, its removal and its replacement by another key of that
  // path are changes of its values. Fails only when the means of waiting
  // itself is lost, never for what happens on the path.
  virtual Result<void> wait_for_change() = 0;

  // Where a key opened for change notification tells, once each time it
  // happens, that something on its path stops it being followed for now (a
  // folder it may not read, no watch left), and why. Its wait goes on
  // meanwhile, looks again every few seconds and reports a change once the
  // path can be followed again. Called on the waiting thread.
  virtual void on_trouble(std::function<void(const Error&)> report) { (void)report; }
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens the key `path` (components separated by backslashes, matched without
  // regard to ASCII case). A key that does not exist is an error, except for
  // KeyAccess::notify, which waits for it, also through a path it cannot read
  // for now; a missing value of an existing key is not (see RegistryKey::read).
  virtual Result<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path,
                                                    KeyAccess access) const = 0;

  // The value `name` of key `path`, as open() then read().
  Result<std::optional<RegistryValue>> read(Hive hive, std::string_view path, std::string_view name) const;
};

// The system's registry for the current user, whose home folder is `home`.
std::unique_ptr<Registry> make_system_registry(const std::filesystem::path& home);

}  // namespace corvane::platform
