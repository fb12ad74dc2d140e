#pragma once

#include <webkit2/webkit2.h>

namespace corvane::host {

// A hidden page's timers keep their own pace, as a visible page's do: the page
// drives the tray icon's animation, which is watched while the window is closed.
// The hidden page is still not painted.
void keep_timers_of_hidden_page(WebKitSettings* settings);

}  // namespace corvane::host
