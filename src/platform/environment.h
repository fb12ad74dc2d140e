#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The process environment, read only.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is unset or not valid UTF-8.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

const Environment& system_environment();

}  // namespace corvane::platform
