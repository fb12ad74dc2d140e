#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// What the password database says of the effective user.
struct PasswordEntry {
  std::string name;
  std::string home;
};

std::optional<PasswordEntry> effective_user_entry();

}  // namespace corvane::platform
