#pragma once

#include <webkit2/webkit2.h>

#include "host/window_page_linux.h"

namespace corvane::host {

// The content of a window's pages: requests held to the app's origin, the
// bridge's message handler and the scripts injected before the page's own.
WebKitUserContentManager* make_page_content(AppState& app, WindowPage& page);

}  // namespace corvane::host
