#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace watchdog::platform {

// One login session as the login manager describes it.
struct LoginSession {
  std::string id;             // the login manager's own text, e.g. "2" or "c1"
  std::string session_class;  // "user", "greeter", "lock-screen", "background", ...
  std::string type;           // "x11", "wayland", "tty", "mir", "unspecified"
  std::string state;          // "active", "online" or "closing"
  std::string seat;           // empty for a session without a seat (ssh, cron)
  std::uint32_t uid = 0;
  std::string display;  // the X11 display, empty when the manager knows none
};

// The login manager's session records (sd-login).
class Logind {
 public:
  virtual ~Logind() = default;

  virtual Result<std::vector<std::string>> SessionIDs() const = 0;
  // Fails when the session ended after it was listed.
  virtual Result<LoginSession> Describe(const std::string& id) const = 0;
};

std::unique_ptr<Logind> MakeSystemLogind();

// The sessions in which a user works at a seat's graphical desktop right now,
// in the manager's order; greeters, remote shells and text consoles are not.
Result<std::vector<LoginSession>> FindGraphicalSessions(const Logind& logind);

}  // namespace watchdog::platform
