/*
 * Runs the built program as a child process and checks its exit status, standard output and
 * standard error. A bad log directive tells the version query from a normal start: the query
 * prints the version and exits 0, while a normal start fails to set up logging with status 101.
 * Other tests close standard output, cap open files, or bind test folders over the program-files
 * and home folders in a private mount namespace to see the disable flag stop the program right
 * after logging.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/test_runtime.h"
#include "support/child_process.h"

namespace corvane {
namespace {

using testing::ChildOptions;
using testing::run_child;

// A bad directive lets the version query be told from a normal start without
// touching the user's log folder: only the normal start sets up logging.
const std::pair<std::string, std::string> kBadDirective{"CORVANE_LOG", "tessary_lib=bogus"};

// The arguments passed after the program's name, and whether they should get the version answer.
struct ArgumentCase {
  std::vector<std::string> arguments;
  bool version;
};

// Only the first argument is looked at, matched exactly and case-sensitively: -v and version work,
// while -V, a trailing space and a later version do not.
TEST(Entry, OnlyAnExactFirstArgumentAsksForTheVersion) {
  const ArgumentCase cases[] = {
      {{"--version"}, true},
      {{"-v"}, true},
      {{"version"}, true},
      {{"--version", "--ignored", "x"}, true},
      {{}, false},
      {{"-V"}, false},
      {{"--Version"}, false},
      {{"VERSION"}, false},
      {{"--version "}, false},
      {{"--verbose"}, false},
      {{""}, false},
      {{"other", "version"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result =
        run_child(CORVANE_UI_PROGRAM, {.arguments = c.arguments, .environment = {kBadDirective}});
    if (c.version) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.standard_output, "Agent tray version: 2.0.0\n");
      EXPECT_EQ(result.standard_error, "");
    } else {
      // Status 101 with the logging error on standard error shows that the program went on to a
      // normal start.
      EXPECT_EQ(result.status, 101);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(
          result.standard_error,
          "Failed to initialize logging: invalid filter directive \"tessary_lib=bogus\": \"bogus\" is not a "
          "level (trace, debug, info, warn, error or off)\n");
    }
  }
}

// With standard output closed, the version query still exits 0 and reports no write failure on
// standard error.
TEST(Entry, VersionQueryWithoutAConsoleSaysNothing) {
  const auto result =
      run_child(CORVANE_UI_PROGRAM,
                {.arguments = {"--version"}, .environment = {kBadDirective}, .close_standard_output = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

// The loader needs one spare descriptor; the runtime's reactor needs more.
TEST(Entry, RuntimeThatCannotBeBuiltIsFatal) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "asio's clean-up of a reactor that failed to build trips the vptr check";
#endif
  // A cap of four descriptors lets the program load but not build its runtime, which ends it with
  // status 101 before the version is printed.
  const auto result = run_child(CORVANE_UI_PROGRAM, {.arguments = {"--version"}, .open_file_limit = 4});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.standard_error.starts_with("Failed building the Runtime: ")) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
}

// The disable flag lives in a folder fixed at build time, so the program runs
// in a mount namespace where a test folder stands in for the program-files
// folder, and another for the profile, which receives the log.
TEST(Entry, DisableFlagEndsTheProgramBeforeAnythingStarts) {
  const std::filesystem::path velmora = CORVANE_VELMORA_DIR;
  const passwd* user = getpwuid(geteuid());
  // Skips unless running as root with the program-files parent and a home folder present, as both
  // serve as mount points.
  if (geteuid() != 0 || user == nullptr || !std::filesystem::is_directory(velmora.parent_path()) ||
      !std::filesystem::is_directory(user->pw_dir))
    GTEST_SKIP() << "needs root, " << velmora.parent_path() << " and a home folder to mount over";
  const testing::TempFolder folder;
  const std::filesystem::path program_files = folder.file("program files");
  const std::filesystem::path home = folder.file("home");
  // The flag is a folder here; its existence alone disables the program.
  std::filesystem::create_directories(program_files / velmora.filename() / "corvane-ui-disable");
  std::filesystem::create_directories(home);
  const auto mounted = [&](const std::string& then) {
    // unshare gives sh a private mount namespace. sh gets the paths as $1 to $5, with sh filling
    // $0, binds the test folders over the real ones and runs the target under a 30-second timeout.
    // NO_COLOR keeps colour codes out of the captured output.
    return run_child(
        "/usr/bin/unshare",
        {.arguments = {"--mount", "--propagation", "private", "sh", "-c",
                       "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" \"$4\" && exec timeout 30 \"$5\"",
                       "sh", program_files.string(), velmora.parent_path().string(), home.string(),
                       user->pw_dir, then},
         .environment = {{"NO_COLOR", "1"}}});
  };
  // A trial run of /bin/true tells whether mounting is allowed here before the real program is
  // judged.
  if (mounted("/bin/true").status != 0) GTEST_SKIP() << "cannot mount in a namespace of its own here";

  const auto result = mounted(CORVANE_UI_PROGRAM);
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  std::vector<std::string> messages;
  // Each record is kept from the first space after the timestamp; std::min turns a missing space
  // (npos) into an empty string rather than an exception.
  std::istringstream records(result.standard_output);
  // A record's first line: two spaces, the timestamp, then the level and the rest.
  for (std::string line; std::getline(records, line);)
    if (line.starts_with("  2")) messages.push_back(line.substr(std::min(line.size(), line.find(' ', 2))));
  // Logging comes up first, then the program files path as seen inside the namespace, then the
  // disabled message, with nothing started after it.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "  INFO tessary_lib: Logging initialized",
                          "  INFO tessary_lib: program files dir: \"" + velmora.parent_path().string() + "\"",
                          "  INFO tessary_lib: Not starting corvane-ui as it is disabled.",
                      }));
  // The log folder lies under the mounted home, so it lands in the test folder; only the first
  // file the iterator yields is read.
  const auto logs = home / ".local/share/com.velmora.tessary/Logs";
  ASSERT_TRUE(std::filesystem::is_directory(logs));
  const std::filesystem::directory_iterator files(logs);
  const auto file = std::filesystem::begin(files);
  ASSERT_NE(file, std::filesystem::end(files));
  std::stringstream content;
  content << std::ifstream(file->path()).rdbuf();
  // The log file holds exactly the records that went to standard output.
  EXPECT_EQ(content.str(), result.standard_output);
}

}  // namespace
}  // namespace corvane
