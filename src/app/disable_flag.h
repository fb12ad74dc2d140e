#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/known_folders.h"

namespace corvane::app {

// Its mere existence in the Velmora folder, as a file or a folder, keeps
// corvane-ui from starting; its content is never read.
inline constexpr std::string_view kDisableFlagName = "corvane-ui-disable";

// Logs the program-files folder and tells whether the disable flag exists,
// following links: any failure to reach it counts as absent. Fails only when
// the known folders cannot be resolved.
Result<bool> is_disabled(const platform::KnownFolders& folders);

}  // namespace corvane::app
