#pragma once

#include <string_view>

namespace watchdog::cmd {

// The release version, a slash and the first seven hexadecimal digits of the
// source revision, fixed at build time ("0.0.0/860fc36").
extern const std::string_view Version;

}  // namespace watchdog::cmd
