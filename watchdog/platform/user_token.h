#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace watchdog::platform {

using Environment = std::map<std::string, std::string>;

// What the system knows of a session's user before the account is read: the
// uid, and what a process needs to reach the session's desktop (DISPLAY,
// XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS; only those found).
struct SessionToken {
  std::uint32_t uid = 0;
  Environment desktop;
};

// The account behind a uid, with its groups resolved.
struct UserAccount {
  std::string name;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups, the primary one included
  std::string home;
};

// Everything needed to start a process as the session's user.
struct UserToken {
  std::uint32_t uid = 0;
  UserAccount account;
  Environment desktop;
};

// The environment a process of the token's user gets: HOME, USER, PATH and
// the desktop's entries.
Environment UserEnvironment(const UserToken& token);

// The session's uid and desktop entries (logind, then the session's processes).
Result<SessionToken> QuerySessionToken(const std::string& session_id);

// The account of `uid`, or none when the password database has no entry.
Result<std::optional<UserAccount>> LookUpAccount(std::uint32_t uid);

}  // namespace watchdog::platform
