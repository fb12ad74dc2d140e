/*
 * Checks is_disabled against known folders rooted in a temporary folder: FoldersIn makes the
 * folder itself program files with Velmora inside it, and NoFolders fails every lookup. Each case
 * prepares the Velmora folder, then checks the answer and the single log line that names the
 * program files folder. The cases show the flag counts when anything named exactly
 * corvane-ui-disable exists there, following symbolic links.
 */
#include "app/disable_flag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "agent/test_runtime.h"
#include "support/log_capture.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

// Known folders inside a test's folder: program files is the folder itself.
class FoldersIn final : public platform::KnownFolders {
 public:
  explicit FoldersIn(fs::path root) : root_(std::move(root)) {}
  // The root itself is program files, so the logged path is the root's.
  Result<fs::path> program_files_x86() const override { return root_; }
  Result<fs::path> velmora() const override { return root_ / "Velmora"; }
  Result<fs::path> user_profile() const override { return Error("no profile in this test"); }

 private:
  fs::path root_;
};

class NoFolders final : public platform::KnownFolders {
 public:
  // Both folder lookups fail with the same text, so the expected error below does not depend on
  // which one is_disabled asks for first.
  Result<fs::path> program_files_x86() const override { return Error("the known folder cannot be resolved"); }
  Result<fs::path> velmora() const override { return Error("the known folder cannot be resolved"); }
  Result<fs::path> user_profile() const override { return Error("no profile"); }
};

void write_file(const fs::path& path, const std::string& content) {
  // Binary mode writes the content byte for byte; an empty string still creates the file.
  std::ofstream(path, std::ios::binary) << content;
}

struct FlagCase {
  std::string name;
  std::function<void(const fs::path& velmora)> prepare;
  bool disabled;
};

// Existence follows links: a link to a folder counts and a dangling one does not, and a Velmora
// that is a file gives false rather than an error.
TEST(DisableFlag, ExistenceAloneDisablesFollowingLinks) {
  const FlagCase cases[] = {
      {"no flag", [](const fs::path&) {}, false},
      {"a file", [](const fs::path& v) { write_file(v / "corvane-ui-disable", "anything"); }, true},
      {"an empty file", [](const fs::path& v) { write_file(v / "corvane-ui-disable", ""); }, true},
      {"a folder", [](const fs::path& v) { fs::create_directory(v / "corvane-ui-disable"); }, true},
      {"a link to a folder",
       [](const fs::path& v) {
         fs::create_directory(v / "target");
         fs::create_directory_symlink(v / "target", v / "corvane-ui-disable");
       },
       true},
      {"a dangling link", [](const fs::path& v) { fs::create_symlink(v / "gone", v / "corvane-ui-disable"); },
       false},
      {"the Velmora folder is a file",
       [](const fs::path& v) {
         fs::remove(v);
         write_file(v, "");
       },
       false},
      {"another name", [](const fs::path& v) { write_file(v / "corvane-ui-disabled", ""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so one case's flag cannot leak into the next.
    const testing::TempFolder folder;
    const fs::path root = fs::path(folder.file("program files"));
    fs::create_directories(root / "Velmora");
    c.prepare(root / "Velmora");

    const testing::LogCapture log;
    const auto disabled = is_disabled(FoldersIn(root));
    ASSERT_TRUE(disabled.ok()) << disabled.error().long_form();
    EXPECT_EQ(*disabled, c.disabled);
    // Exactly one info line, the quoted program files path, whatever the answer.
    EXPECT_EQ(log.lines(),
              std::vector{testing::info("tessary_lib", "program files dir: \"" + root.string() + "\"")});
  }
}

TEST(DisableFlag, ProgramFilesPathIsLoggedQuotedAndEscaped) {
  const testing::TempFolder folder;
  // A name holding quotes and a backslash shows that the logged path escapes each of them with a
  // backslash.
  const fs::path root = fs::path(folder.file("a \"quoted\" back\\slash"));
  fs::create_directories(root);
  const testing::LogCapture log;
  EXPECT_FALSE(*is_disabled(FoldersIn(root)));
  EXPECT_EQ(log.lines().at(0).message,
            "program files dir: \"" + folder.file("") + "a \\\"quoted\\\" back\\\\slash\"");
}

TEST(DisableFlag, UnresolvableKnownFolderIsAnError) {
  const testing::LogCapture log;
  const auto disabled = is_disabled(NoFolders());
  ASSERT_FALSE(disabled.ok());
  // The lookup's own error text comes back, and nothing is logged, not even the program files
  // line.
  EXPECT_EQ(disabled.error().text(), "the known folder cannot be resolved");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace corvane::app
