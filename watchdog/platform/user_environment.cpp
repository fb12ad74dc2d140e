#include "platform/user_token.h"

namespace watchdog::platform {

namespace {

// The search path that login gives an ordinary user.
constexpr const char* kUserPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace

Environment UserEnvironment(const UserToken& token) {
  Environment environment = token.desktop;
  environment["HOME"] = token.account.home;
  environment["USER"] = token.account.name;
  environment["PATH"] = kUserPath;
  return environment;
}

}  // namespace watchdog::platform
