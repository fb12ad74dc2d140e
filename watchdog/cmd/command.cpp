/*
 * Parses the watchdog's command line with CLI11 and dispatches to version, completion, help or the
 * service itself. The --tray-path option writes straight into the process-wide paths, so the
 * service later reads the given or default value from there. After parsing, the subcommands are
 * checked in turn and each returns its own status; only the root command validates the tray path,
 * given or default, before serviceEntry runs.
 */
#include "cmd/command.h"

// CLI11's inlined string splitting trips GCC's flow-based null check, which
// ignores that the code comes from a system header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include <filesystem>
#include <iostream>

#include "cmd/completion.h"
#include "cmd/service_entry.h"
#include "cmd/version.h"
#include "config/paths.h"

namespace watchdog::cmd {

namespace {

constexpr int kOk = 0;
constexpr int kUsageError = 1;

// Usage errors go to standard error with a pointer to help, and give exit status 1.
int commandError(std::string_view text) {
  std::cerr << "Error: " << text << "\nRun 'watchdog --help' for usage.\n";
  return kUsageError;
}

void runVersionCommand() {
  std::cout << Version << '\n';
}

void runRootCommand(const EngineBuilder& build, int& status) {
  status = serviceEntry(build);
}

// The command that `topic` names below `root`, or null.
const CLI::App* findCommand(const CLI::App& root, const std::vector<std::string>& topic) {
  // An empty topic leaves the root itself; each word must name a direct subcommand of the command
  // reached so far, so ["completion"] gives the completion command and ["bogus"] gives null.
  const CLI::App* command = &root;
  for (const auto& word : topic) {
    const auto subcommands = command->get_subcommands(
        [&word](const CLI::App* candidate) { return candidate->get_name() == word; });
    if (subcommands.empty()) return nullptr;
    command = subcommands.front();
  }
  return command;
}

}  // namespace

MaybeError validateTrayPath(const std::string& trayPath) {
  if (!std::filesystem::path(trayPath).is_absolute()) return Error("tray-path must be an absolute path");
  std::error_code error;
  // Only "nothing there" refuses the path: a folder or a path whose status
  // cannot be read for another reason (no access, say) passes.
  if (std::filesystem::status(trayPath, error).type() == std::filesystem::file_type::not_found) {
    return Error("tray application not found at " + trayPath);
  }
  // Its own file would have the watchdog take itself for a tray, and stop itself.
  if (std::filesystem::equivalent(trayPath, config::OwnExecutable(), error)) {
    return Error("tray-path must not name the watchdog itself: " + trayPath);
  }
  return std::nullopt;
}

MaybeError validateDefaultTrayPath(const config::Paths& paths) {
  if (std::filesystem::path(paths.TrayPath).is_absolute()) return validateTrayPath(paths.TrayPath);
  // Describes PROGRAMFILES in one of three ways for the message: not set, empty, or its value in
  // quotes.
  const std::string programFiles = !paths.ProgramFiles           ? "not set"
                                   : paths.ProgramFiles->empty() ? "empty"
                                                                 : "\"" + *paths.ProgramFiles + "\"";
  return Wrap(
      "tray-path must be an absolute path",
      Error("its default " + paths.TrayPath + " is made from PROGRAMFILES, which is " + programFiles));
}

int Execute(int argc, const char* const* argv, const EngineBuilder& build) {
  std::string& trayPath = config::ProcessPaths().TrayPath;

  CLI::App rootCmd("Watchdog service for monitoring tray application", "watchdog");
  CLI::Option* trayPathFlag =
      rootCmd.add_option("--tray-path", trayPath, "Path to the tray application binary")
          ->capture_default_str();
  // At most one subcommand is allowed; with none, the service itself runs.
  rootCmd.require_subcommand(0, 1);

  CLI::App* versionCmd = rootCmd.add_subcommand("version", "Print the version of watchdog");
  CLI::App* completionCmd =
      rootCmd.add_subcommand("completion", "Generate the autocompletion script for the specified shell");
  std::string shell;
  std::vector<std::string> shells(std::begin(kCompletionShells), std::end(kCompletionShells));
  completionCmd->add_option("shell", shell, "The shell: " + CLI::detail::join(shells, ", "))
      ->required()
      ->check(CLI::IsMember(shells));
  CLI::App* helpCmd = rootCmd.add_subcommand("help", "Help about any command");
  std::vector<std::string> helpTopic;
  helpCmd->add_option("command", helpTopic, "The command to describe");

  try {
    rootCmd.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << rootCmd.help();
    return kOk;
  } catch (const CLI::ParseError& error) {
    return commandError(error.what());
  }

  // The flag belongs to the root command alone, wherever it was written.
  if (!rootCmd.get_subcommands().empty() && trayPathFlag->count() > 0) {
    return commandError("unknown flag: --tray-path");
  }
  if (versionCmd->parsed()) {
    runVersionCommand();
    return kOk;
  }
  if (completionCmd->parsed()) {
    std::cout << *CompletionScript(shell);
    return kOk;
  }
  if (helpCmd->parsed()) {
    const CLI::App* command = findCommand(rootCmd, helpTopic);
    if (command == nullptr)
      return commandError("unknown help topic \"" + CLI::detail::join(helpTopic, " ") + "\"");
    // Help for the root is titled watchdog, and help for a subcommand is titled watchdog followed
    // by its name.
    const std::string usageName = command == &rootCmd ? "watchdog" : "watchdog " + command->get_name();
    std::cout << command->get_formatter()->make_help(command, usageName, CLI::AppFormatMode::Normal);
    return kOk;
  }

  // A flag that was given is checked as written; otherwise the default made from PROGRAMFILES is
  // checked, so a relative default names the variable in its refusal.
  const MaybeError refused = trayPathFlag->count() > 0 ? validateTrayPath(trayPath)
                                                       : validateDefaultTrayPath(config::ProcessPaths());
  if (refused) return commandError(refused->Text());
  int status = kOk;
  runRootCommand(build, status);
  return status;
}

}  // namespace watchdog::cmd
