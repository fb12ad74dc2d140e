/*
 * Narrows the login manager's sessions to users' active X11 or Wayland desktops at a seat, keeping
 * the manager's order. Only a failure to list the session IDs fails the whole call.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/logind.h"

namespace watchdog::platform {

namespace {

bool isUsersActiveDesktop(const LoginSession& session) {
  static constexpr std::array<std::string_view, 2> kDesktopTypes{"x11", "wayland"};
  // For example, an ssh session ("user", "tty", no seat) is dropped, and so is a greeter on "x11"
  // whose class is not "user".
  return session.session_class == "user" && session.state == "active" && !session.seat.empty() &&
         std::ranges::find(kDesktopTypes, session.type) != kDesktopTypes.end();
}

}  // namespace

Result<std::vector<LoginSession>> FindGraphicalSessions(const Logind& logind) {
  auto ids = logind.SessionIDs();
  if (!ids.Ok()) return ids.Err();
  std::vector<LoginSession> sessions;
  for (const auto& id : ids.Value()) {
    // A session that cannot be described has ended since the listing.
    auto session = logind.Describe(id);
    if (session.Ok() && isUsersActiveDesktop(session.Value())) sessions.push_back(std::move(session).Value());
  }
  return sessions;
}

}  // namespace watchdog::platform
