/*
 * Reads from logind a session's uid and display and passes them to FindDesktopEnvironment for the
 * desktop entries, and resolves a uid's password entry and full group list into a UserAccount.
 * Each system buffer grows by retrying: the group list takes the count the system asks for, and
 * the password buffer doubles.
 */
#include <grp.h>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/desktop_environment_linux.h"
#include "platform/user_token.h"

namespace watchdog::platform {

namespace {

Result<std::string> sessionDisplay(const std::string& session_id) {
  char* display = nullptr;
  const int status = sd_session_get_display(session_id.c_str(), &display);
  // A session without a display is not an error and yields an empty display; any other negative
  // code becomes a system error.
  if (status == -ENODATA) return std::string();
  if (status < 0) return SystemError(-status);
  std::string value = display;
  std::free(display);
  return value;
}

// Starts with room for 32 groups. For a user in 40, the first call fails and sets count to 40, and
// the second call fills the resized vector.
Result<std::vector<std::uint32_t>> groupsOf(const char* name, gid_t gid) {
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(name, gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return std::vector<std::uint32_t>(groups.begin(), groups.end());
    }
    // `count` now holds the number needed; it only grows if the database changed meanwhile.
    const auto needed = static_cast<std::size_t>(count);
    // A failure that asks for no more room than it was given would repeat forever, so it ends as
    // ERANGE.
    if (needed <= groups.size()) return SystemError(ERANGE);
    groups.resize(needed);
  }
}

}  // namespace

Result<SessionToken> QuerySessionToken(const std::string& session_id) {
  uid_t uid = 0;
  if (const int status = sd_session_get_uid(session_id.c_str(), &uid); status < 0)
    return SystemError(-status);
  auto display = sessionDisplay(session_id);
  if (!display.Ok()) return display.Err();
  return SessionToken{.uid = uid, .desktop = FindDesktopEnvironment(session_id, uid, display.Value())};
}

Result<std::optional<UserAccount>> LookUpAccount(std::uint32_t uid) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system suggests no size, so 4096 bytes are used instead.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* result = nullptr;
  int status = 0;
  while ((status = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return SystemError(status);
  // Status 0 with a null result means the password database has no entry for the uid.
  if (result == nullptr) return std::optional<UserAccount>();
  auto groups = groupsOf(entry.pw_name, entry.pw_gid);
  if (!groups.Ok()) return groups.Err();
  return std::optional<UserAccount>(UserAccount{
      .name = entry.pw_name, .gid = entry.pw_gid, .groups = std::move(groups).Value(), .home = entry.pw_dir});
}

}  // namespace watchdog::platform
