#pragma once

#include <cstdint>
#include <string>

#include "platform/user_token.h"

namespace watchdog::platform {

// What a process of `uid` needs to reach the desktop of `session`: the user's
// runtime folder and session bus when they exist, and the X11 display with its
// authority file (XWayland's in a Wayland session). `display` is the one the
// login manager knows, or empty; the authority file, and a display the manager
// does not know, come from the environment of the user's processes, those of
// the session first.
Environment FindDesktopEnvironment(const std::string& session, std::uint32_t uid, const std::string& display);

}  // namespace watchdog::platform
