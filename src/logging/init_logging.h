#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "logging/logger.h"
#include "platform/clock.h"
#include "platform/current_user.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

namespace corvane::logging {

// The variable that holds the level directives of both outputs.
inline constexpr std::string_view kDirectiveVariable = "CORVANE_LOG";

// What the program's logger is built from.
struct LoggingSystem {
  const platform::Environment& environment;
  const platform::KnownFolders& folders;
  const platform::CurrentUser& user;
  platform::FileSystem& file_system;
  const platform::Clock& clock;
  std::function<void(std::string_view)> standard_output;
  std::function<void(std::string_view)> standard_error;
};

// The log folder under a user profile.
std::filesystem::path log_folder(const std::filesystem::path& profile);

// Builds the program's logger: standard output, then the user's daily file,
// both behind the directive filter. A bad directive fails before any folder
// or file is touched.
Result<std::unique_ptr<Logger>> build_logger(const LoggingSystem& system);

// Builds the logger from the real system and installs it for the process.
Result<void> init_logging();

}  // namespace corvane::logging
