/*
 * Builds the process logger from injected system services and installs it. The logger has two
 * outputs with filters parsed from the same directive variable: a console output on standard
 * output that may use colour, and a rolling log file named for the current user in a folder under
 * the user's profile. Every failure comes back as an Error, never as a partly built logger. The
 * variable is parsed before the file system is touched.
 */
#include "logging/init_logging.h"

#include "logging/rolling_file.h"
#include "platform/console.h"

namespace corvane::logging {

// The folder is fixed relative to the profile, and nothing here checks that it exists.
std::filesystem::path log_folder(const std::filesystem::path& profile) {
  return profile / ".local" / "share" / "com.velmora.tessary" / "Logs";
}

Result<std::unique_ptr<Logger>> build_logger(const LoggingSystem& system) {
  // Each Output owns its Filter by value, so one filter is parsed for the console and another for
  // the file.
  auto console_filter = Filter::from_variable(system.environment.get(kDirectiveVariable));
  if (!console_filter) return std::move(console_filter).error();
  auto file_filter = Filter::from_variable(system.environment.get(kDirectiveVariable));
  if (!file_filter) return std::move(file_filter).error();

  auto user_name = system.user.name();
  // When the user's name cannot be read, the file name uses Unknown instead.
  const std::string prefix = fmt::format("corvane-ui_{}.log", user_name ? *user_name : "Unknown");

  auto profile = system.folders.user_profile();
  if (!profile) return Error("Could not find home directory");
  const auto folder = log_folder(*profile);
  // The folder is created before the file is opened, and a creation error is passed through
  // unchanged.
  if (auto created = system.file_system.create_folders(folder); !created) return std::move(created).error();

  const auto now = system.clock.now();
  // The first file is opened from the current time, so an unreadable clock fails here. Lines that
  // the rolling file reports through its callback go to standard error with a newline added.
  if (!now) return Error("failed to create the log folder or the initial log file: the clock cannot be read");
  auto file = RollingFile::open(
      system.file_system, folder, prefix, *now,
      [complain = system.standard_error](std::string_view line) { complain(fmt::format("{}\n", line)); });
  if (!file)
    return Error(
        fmt::format("failed to create the log folder or the initial log file: {}", file.error().text()));

  const auto no_colour = system.environment.get("NO_COLOR");
  std::vector<Output> outputs;
  // Console colour is off only when NO_COLOR is set to a non-empty value; the file output never
  // uses colour.
  outputs.push_back({std::move(*console_filter), !no_colour || no_colour->empty(),
                     std::make_unique<FunctionSink>(system.standard_output)});
  outputs.push_back({std::move(*file_filter), false, std::move(*file)});
  return std::make_unique<Logger>(system.clock, std::move(outputs));
}

Result<void> init_logging() {
  auto logger =
      build_logger({platform::system_environment(), platform::system_known_folders(),
                    platform::system_current_user(), platform::system_file_system(), platform::system_clock(),
                    platform::write_standard_output, platform::write_standard_error});
  // If building fails, no logger is installed. install itself fails if a logger is installed
  // already.
  if (!logger) return std::move(logger).error();
  return install(std::move(*logger));
}

}  // namespace corvane::logging
