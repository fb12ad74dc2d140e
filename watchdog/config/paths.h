#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace watchdog::config {

// The tray application's executable ("corvane-ui.exe" on Windows).
extern const std::string_view TrayBinary;
inline constexpr std::string_view DisableUIFile = "corvane-ui-disable";

// Where the watchdog finds the tray application and the disable flag file.
struct Paths {
  std::optional<std::string> ProgramFiles;  // the folder they are made from; none: PROGRAMFILES unset
  std::string VelmoraDir;                   // PROGRAMFILES joined with "Velmora"
  std::string TrayPath;                     // the default of the flag tray-path
  std::string DisableUIFilePath;            // never follows tray-path
};

// The paths under the program-files folder `programFiles`; an empty or absent
// folder gives relative paths.
Paths PathsUnder(std::optional<std::string_view> programFiles);

// A path that leads to the running watchdog's own executable file.
std::string OwnExecutable();

// The process's paths, computed from PROGRAMFILES when first asked for. The
// command line may overwrite TrayPath once, during start-up.
Paths& ProcessPaths();

}  // namespace watchdog::config
