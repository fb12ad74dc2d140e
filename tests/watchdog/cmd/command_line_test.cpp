/*
 * Runs the watchdog binary as a child process for each case in a table and checks its exit status,
 * standard output and standard error. Each case gets a fresh temporary folder holding a root-only
 * subfolder and a symlink to the binary. Placeholders in the case's strings are replaced with that
 * folder and the binary's path before use. Cases with a signal wait until the console loop has
 * logged its start, then send the signal and expect status 0. Two more tests check that the
 * version command prints exactly the compiled version, and that this version matches the source's
 * git revision.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "child_process.h"
#include "cmd/version.h"
#include "temp_folder.h"

namespace watchdog::testing {
namespace {

using namespace std::string_literals;

// An absolute path under a folder that is not expected to exist, used where the tray application
// must be reported as missing.
constexpr std::string_view kMissing = "/nonexistent-watchdog-test/Velmora/corvane-ui";
constexpr std::string_view kTmp = "{tmp}";    // stands for the case's temporary folder
constexpr std::string_view kSelf = "{self}";  // stands for the watchdog program under test
// The user ID that asNobody cases switch to; the switch needs root.
constexpr uid_t kNobody = 65534;

// One case: the arguments, the PROGRAMFILES value if any, the expected status, and texts that must
// appear in standard output and error, each of which may hold {tmp} or {self}.
struct CommandLineCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> programFiles;  // PROGRAMFILES, when set
  int status;
  std::string out;  // standard output holds this
  std::string err;  // standard error holds this
  int signal = 0;   // the loop runs in console mode: once it has started, this ends it
  // Runs the program as kNobody, so the locked folder cannot be entered; without root the case is
  // skipped.
  bool asNobody = false;
};

// Output is only searched for these as substrings, so they need not be the whole help text.
const std::string kHelpShort = "Watchdog service for monitoring tray application";
const std::string kPointer = "Run 'watchdog --help' for usage.";

// Error texts are matched as substrings, so rows that leave out kPointer or the leading "Error: "
// check only part of the message.
const CommandLineCase kCommandLineCases[] = {
    {"version with the tray missing", {"version"}, "{tmp}", 0, std::string(cmd::Version) + "\n", ""},
    {"relative tray-path",
     {"--tray-path", "corvane-ui"},
     "/opt",
     1,
     "",
     "Error: tray-path must be an absolute path\n" + kPointer},
    {"PROGRAMFILES unset gives a relative default",
     {},
     std::nullopt,
     1,
     "",
     "Error: tray-path must be an absolute path: its default Velmora/corvane-ui is made from PROGRAMFILES, "
     "which is not set\n" +
         kPointer},
    {"PROGRAMFILES empty gives a relative default",
     {},
     "",
     1,
     "",
     "Error: tray-path must be an absolute path: its default Velmora/corvane-ui is made from PROGRAMFILES, "
     "which is empty\n"},
    {"PROGRAMFILES relative gives a relative default",
     {},
     "opt",
     1,
     "",
     "Error: tray-path must be an absolute path: its default opt/Velmora/corvane-ui is made from "
     "PROGRAMFILES, which is \"opt\"\n"},
    {"a relative PROGRAMFILES does not matter with an absolute tray-path",
     {"--tray-path", std::string(kMissing)},
     "opt",
     1,
     "",
     "Error: tray application not found at "s + std::string(kMissing) + "\n"},
    {"missing tray-path",
     {"--tray-path", std::string(kMissing)},
     "/opt",
     1,
     "",
     "Error: tray application not found at "s + std::string(kMissing) + "\n"},
    {"missing default",
     {},
     "{tmp}",
     1,
     "",
     "Error: tray application not found at {tmp}/Velmora/corvane-ui\n"},
    {"a path below a file is missing",
     {"--tray-path=/etc/hostname/corvane-ui"},
     "/opt",
     1,
     "",
     "tray application not found at /etc/hostname/corvane-ui"},
    {"existing folder passes",
     {"--tray-path", "{tmp}"},
     "/opt",
     0,
     "",
     "INFO starting process watchdog watchdog.binary_path={tmp}",
     SIGINT},
    {"SIGTERM ends console mode in order",
     {"--tray-path", "{tmp}"},
     "/opt",
     0,
     "",
     "watchdog.binary_path={tmp}",
     SIGTERM},
    {"SIGHUP ends console mode in order",
     {"--tray-path", "{tmp}"},
     "/opt",
     0,
     "",
     "watchdog.binary_path={tmp}",
     SIGHUP},
    {"tray-path naming the watchdog itself",
     {"--tray-path", "{self}"},
     "/opt",
     1,
     "",
     "Error: tray-path must not name the watchdog itself: {self}\n" + kPointer},
    {"tray-path naming a link to the watchdog",
     {"--tray-path", "{tmp}/link-to-watchdog"},
     "/opt",
     1,
     "",
     "Error: tray-path must not name the watchdog itself: {tmp}/link-to-watchdog\n"},
    {"unreadable status passes",
     {"--tray-path", "{tmp}/locked/corvane-ui"},
     "/opt",
     0,
     "",
     "watchdog.binary_path={tmp}/locked/corvane-ui",
     SIGQUIT,
     true},
    {"unknown word",
     {"start"},
     "/opt",
     1,
     "",
     "Error: The following argument was not expected: start\n" + kPointer},
    {"unknown flag", {"--bogus"}, "/opt", 1, "", "--bogus"},
    {"flag without value", {"--tray-path"}, "/opt", 1, "", "--tray-path"},
    {"one-letter flag is not defined", {"-t", "/opt"}, "/opt", 1, "", "-t"},
    {"tray-path before version",
     {"--tray-path", "/opt", "version"},
     "/opt",
     1,
     "",
     "Error: unknown flag: --tray-path\n"},
    {"tray-path after version", {"version", "--tray-path", "/opt"}, "/opt", 1, "", "--tray-path"},
    {"word after version", {"version", "now"}, "/opt", 1, "", "now"},
    {"--help", {"--help"}, "{tmp}", 0, kHelpShort, ""},
    {"-h", {"-h"}, "{tmp}", 0, "Path to the tray application binary", ""},
    {"help", {"help"}, "{tmp}", 0, "version                     Print the version of watchdog", ""},
    {"help shows the default", {"help"}, "{tmp}", 0, "--tray-path TEXT={tmp}/Velmora/corvane-ui", ""},
    {"help of version", {"help", "version"}, "{tmp}", 0, "Usage: watchdog version", ""},
    {"version --help", {"version", "--help"}, "{tmp}", 0, "Print the version of watchdog", ""},
    {"help of an unknown topic", {"help", "start"}, "{tmp}", 1, "", "Error: unknown help topic \"start\""},
    {"bash completion", {"completion", "bash"}, "{tmp}", 0, "complete -o default -F _watchdog watchdog", ""},
    {"zsh completion", {"completion", "zsh"}, "{tmp}", 0, "#compdef watchdog", ""},
    {"fish completion", {"completion", "fish"}, "{tmp}", 0, "complete -c watchdog", ""},
    {"completion without shell", {"completion"}, "{tmp}", 1, "", kPointer},
    {"completion for an unknown shell",
     {"completion", "tcsh"},
     "{tmp}",
     1,
     "",
     "tcsh not in {bash,zsh,fish}"},
    {"help of completion",
     {"help", "completion"},
     "{tmp}",
     0,
     "Usage: watchdog completion [OPTIONS] shell",
     ""},
};

// Replaces every occurrence; the next search starts after the inserted value, so a value that
// itself contains the placeholder is not replaced again.
std::string replaceAll(std::string text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::string fill(const std::string& text, const std::string& tmp) {
  // {tmp} is replaced first, then {self} with WATCHDOG_PATH.
  return replaceAll(replaceAll(text, kTmp, tmp), kSelf, WATCHDOG_PATH);
}

TEST(CommandLine, ExitStatusAndTexts) {
  for (const auto& c : kCommandLineCases) {
    SCOPED_TRACE(c.name);
    // Switching to another user needs root, so without it the case is reported on standard output
    // and skipped rather than failed.
    if (c.asNobody && geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << "\n";
      continue;
    }
    TempFolder folder;
    const std::string tmp = folder.path().string();
    // A folder only its owner, root, may enter: its contents' status is unknown to others.
    std::filesystem::create_directory(folder.path() / "locked", folder.path());
    // owner_all removes every right from group and others, so only the owner can look inside.
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_all);
    // The temporary folder itself is opened to everyone, so the unprivileged user can reach the
    // copied binary and the link, but not the locked folder's contents.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    // Lets a case check that naming the watchdog through a symlink is also refused.
    std::filesystem::create_symlink(WATCHDOG_PATH, folder.path() / "link-to-watchdog");

    ChildProcess::Options options;
    for (const auto& arg : c.args) options.args.push_back(fill(arg, tmp));
    // A minimal environment: PROGRAMFILES exists only when the case sets it, which keeps the unset
    // and empty cases apart.
    options.env = {"PATH=/usr/bin:/bin"};
    if (c.programFiles) options.env.push_back("PROGRAMFILES=" + fill(*c.programFiles, tmp));
    if (c.asNobody) options.uid = kNobody;
    // A copy that any user may run, wherever the build folder is.
    std::string program = WATCHDOG_PATH;
    if (c.asNobody) {
      // Each case has its own folder, so the copy never finds an existing file in the way.
      program = tmp + "/watchdog";
      std::filesystem::copy_file(WATCHDOG_PATH, program);
    }
    ChildProcess watchdog(program, options);

    if (c.signal != 0) {
      // For console-mode cases the err text doubles as the start line to wait for; the signal is
      // sent only after it appears, so it reaches the running loop.
      ASSERT_TRUE(watchdog.WaitForError(fill(c.err, tmp))) << watchdog.err();
      watchdog.Signal(c.signal);
    }
    // Wait gives no value only if the program still runs after its 20 s guard.
    const auto status = watchdog.Wait();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status) << watchdog.err();
    // Standard output is checked only for successful cases not ended by a signal, while cases with
    // status 1 must leave it empty.
    if (c.status == 0 && c.signal == 0) {
      EXPECT_NE(watchdog.out().find(fill(c.out, tmp)), std::string::npos) << watchdog.out();
    }
    EXPECT_NE(watchdog.err().find(fill(c.err, tmp)), std::string::npos) << watchdog.err();
    if (c.status == 1) {
      EXPECT_EQ(watchdog.out(), "");
    }
  }
}

TEST(CommandLine, VersionIsExactlyTheBuildsVersionAndALineFeed) {
  ChildProcess::Options options;
  options.args = {"version"};
  ChildProcess watchdog(WATCHDOG_PATH, options);
  ASSERT_EQ(watchdog.Wait(), 0);
  EXPECT_EQ(watchdog.out(), std::string(cmd::Version) + "\n");
  EXPECT_EQ(watchdog.err(), "");
  // The version has to be 0.0.0, a slash, and a seven-digit lowercase hex abbreviation.
  EXPECT_TRUE(std::regex_match(std::string(cmd::Version), std::regex("0\\.0\\.0/[0-9a-f]{7}")));
}

TEST(CommandLine, VersionCarriesTheCheckedOutRevision) {
  ChildProcess::Options options;
  // git -C runs in the source folder, and rev-parse --verify HEAD prints the full commit hash, of
  // which the first seven characters are compared.
  options.args = {"-C", SOURCE_DIR, "rev-parse", "--verify", "HEAD"};
  options.env = {"PATH=/usr/bin:/bin"};
  ChildProcess git("/usr/bin/git", options);
  // Skips rather than fails when git is absent or the source is not a checkout.
  if (git.Wait() != 0) GTEST_SKIP() << "the source is no git checkout here: " << git.err();
  // The revision the binary was built from, unless a commit came after the build.
  EXPECT_EQ(std::string(cmd::Version), "0.0.0/" + git.out().substr(0, 7));
}

}  // namespace
}  // namespace watchdog::testing
