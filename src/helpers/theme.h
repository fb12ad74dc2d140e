#pragma once

#include "platform/dwm.h"
#include "platform/registry.h"

namespace corvane::helpers {

// Whether the desktop uses the dark theme: the current user's
// SystemUsesLightTheme when it is a DWORD (0 is dark), else whether the window
// manager's colorization colour is dark. Never fails: an unavailable colour
// means light. Reads afresh at every call.
bool check_is_dark_themed(const platform::Registry& registry, const platform::Dwm& dwm);

}  // namespace corvane::helpers
