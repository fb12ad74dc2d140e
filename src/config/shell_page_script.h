#pragma once

#include <string_view>

namespace corvane::config {

// The shell plugin's page API: `shell.open` on the global page object, and
// links that open in a new window with a web, mail or telephone address go to
// the system's handler instead.
std::string_view shell_page_script();

}  // namespace corvane::config
