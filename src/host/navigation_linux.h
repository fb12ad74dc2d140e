#pragma once

#include <webkit2/webkit2.h>

#include "host/window_page_linux.h"

namespace corvane::host {

// Holds the view's pages to the app's own origin and lets a new page forget the
// callbacks of the old one.
void keep_on_app_origin(WebKitWebView* view, WindowPage& page);

}  // namespace corvane::host
