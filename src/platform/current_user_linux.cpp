/*
 * Reports the effective user's name from the password database through one instance that is never
 * destroyed. A missing entry, an empty name and a name that is not valid UTF-8 each become an
 * error.
 */
#include "platform/current_user.h"
#include "platform/password_entry_linux.h"
#include "base/utf8.h"

namespace corvane::platform {
namespace {

// The password-database name of the effective uid.
class LinuxCurrentUser final : public CurrentUser {
 public:
  Result<std::string> name() const override {
    auto entry = effective_user_entry();
    // An empty name is treated like a missing entry.
    if (!entry || entry->name.empty())
      return Error("the effective user has no entry in the password database");
    if (!is_valid_utf8(entry->name)) return Error("the user name is not valid UTF-8");
    return std::move(entry->name);
  }
};

}  // namespace

const CurrentUser& system_current_user() {
  static const auto* const user = new LinuxCurrentUser();
  return *user;
}

}  // namespace corvane::platform
