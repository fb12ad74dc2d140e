/*
 * Checks PathsUnder, which joins Velmora and its two files under a program-files folder and
 * normalises the joined paths, while the given folder itself is kept as passed.
 */
#include "config/paths.h"

#include <gtest/gtest.h>

namespace watchdog::config {
namespace {

struct PathsCase {
  std::string_view program_files;
  std::string_view velmora_dir;
  std::string_view tray_path;
  std::string_view disable_file;
};

// The third case cleans "/usr//local/./lib/../": the doubled slash and "." drop and "lib/.."
// cancels, giving /usr/local; an empty folder yields relative paths.
const PathsCase kPathsCases[] = {
    {"/opt", "/opt/Velmora", "/opt/Velmora/corvane-ui", "/opt/Velmora/corvane-ui-disable"},
    {"/opt/", "/opt/Velmora", "/opt/Velmora/corvane-ui", "/opt/Velmora/corvane-ui-disable"},
    {"/usr//local/./lib/../", "/usr/local/Velmora", "/usr/local/Velmora/corvane-ui",
     "/usr/local/Velmora/corvane-ui-disable"},
    {"", "Velmora", "Velmora/corvane-ui", "Velmora/corvane-ui-disable"},
};

TEST(Paths, JoinTheVelmoraFolderUnderProgramFilesAndClean) {
  for (const auto& c : kPathsCases) {
    SCOPED_TRACE(c.program_files);
    const Paths paths = PathsUnder(c.program_files);
    EXPECT_EQ(paths.VelmoraDir, c.velmora_dir);
    EXPECT_EQ(paths.TrayPath, c.tray_path);
    EXPECT_EQ(paths.DisableUIFilePath, c.disable_file);
    EXPECT_EQ(paths.ProgramFiles, c.program_files);
  }
}

TEST(Paths, AnUnsetProgramFilesGivesRelativePathsAndIsKeptApartFromAnEmptyOne) {
  const Paths paths = PathsUnder(std::nullopt);
  // Unset stays nullopt rather than becoming "", though the joined paths match those of the empty
  // case.
  EXPECT_EQ(paths.ProgramFiles, std::nullopt);
  EXPECT_EQ(paths.TrayPath, "Velmora/corvane-ui");
  EXPECT_EQ(paths.DisableUIFilePath, "Velmora/corvane-ui-disable");
}

}  // namespace
}  // namespace watchdog::config
