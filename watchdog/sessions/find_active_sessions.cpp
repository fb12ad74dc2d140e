/*
 * Turns each session ID that the platform lists into a userSession over that system. A listing
 * failure is wrapped, and an empty listing gives an empty result.
 */
#include "sessions/find_active_sessions.h"

#include "sessions/user_session.h"

namespace watchdog {

Result<Sessions> findActiveSessions(const platform::SessionSystem& system) {
  auto ids = system.ActiveSessionIDs();
  if (!ids.Ok()) return Wrap("WTSEnumerateSessions failed", ids.Err());
  Sessions sessions;
  for (auto& id : ids.Value()) sessions.push_back(std::make_unique<userSession>(std::move(id), system));
  return sessions;
}

Result<Sessions> findActiveSessions() {
  return findActiveSessions(platform::SystemSessions());
}

}  // namespace watchdog
