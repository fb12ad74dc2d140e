#pragma once

#include <string>

#include "base/result.h"

namespace corvane::platform {

// The user this process runs as.
class CurrentUser {
 public:
  virtual ~CurrentUser() = default;
  // The user's logon name; fails when it cannot be read or is not valid UTF-8.
  virtual Result<std::string> name() const = 0;
};

const CurrentUser& system_current_user();

}  // namespace corvane::platform
