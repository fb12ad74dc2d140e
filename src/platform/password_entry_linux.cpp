/*
 * Looks up the effective user's name and home folder in the password database with the reentrant
 * getpwuid_r, growing its buffer as needed.
 */
#include "platform/password_entry_linux.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane::platform {

std::optional<PasswordEntry> effective_user_entry() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int status = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (status != ERANGE) break;
    // The buffer starts at the system's suggestion, or 1024 bytes, and doubles on each ERANGE; at
    // 1 MiB the lookup returns nothing.
    if (buffer.size() >= (std::size_t{1} << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return PasswordEntry{found->pw_name != nullptr ? found->pw_name : "",
                       found->pw_dir != nullptr ? found->pw_dir : ""};
}

}  // namespace corvane::platform
