#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace watchdog::platform {

// Where the kernel shows the process `pid`.
std::string ProcPath(std::uint32_t pid, const char* entry);

// The target of a symbolic link, or the error (errno) that kept it unread.
Result<std::string> ReadLink(int directory_fd, const char* path);

// The real user ID on the "Uid:" line of a /proc status text.
std::optional<std::uint32_t> RealUidFromStatus(std::string_view status);

}  // namespace watchdog::platform
