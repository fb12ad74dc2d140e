#pragma once

#include <webkit2/webkit2.h>

namespace corvane::host {

struct AppState;

// Serves the embedded files under the app's own origin to the web views of `context`.
void register_asset_scheme(WebKitWebContext* context, AppState& app);

}  // namespace corvane::host
