#pragma once

#include <string_view>

namespace corvane::host {

// The shell plugin opens only web, mail and telephone addresses.
bool is_openable_address(std::string_view address);

}  // namespace corvane::host
