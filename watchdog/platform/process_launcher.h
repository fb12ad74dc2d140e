#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process_handle.h"
#include "platform/user_token.h"

namespace watchdog::platform {

// Starts `path` with `args` as the token's user (its uid, gid and groups), in
// a session of its own, in the watchdog's current folder, with exactly
// `environment`, standard streams on /dev/null (whichever descriptors the
// watchdog's own /dev/null and pipes got) and no other inherited descriptor.
// Fails with the system's error when the program cannot be started, its exec
// included.
Result<std::unique_ptr<ProcessHandle>> StartAsUser(const UserToken& token, const std::string& path,
                                                   const std::vector<std::string>& args,
                                                   const Environment& environment);

}  // namespace watchdog::platform
