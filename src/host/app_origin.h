#pragma once

#include <string_view>

namespace corvane::host {

// The app's own origin: the embedded files are served under it.
inline constexpr std::string_view kAppScheme = "corvane";
inline constexpr std::string_view kAppOrigin = "corvane://localhost";

// True when `uri` belongs to the app's own origin (scheme and host exactly).
bool is_app_origin(std::string_view uri);

}  // namespace corvane::host
