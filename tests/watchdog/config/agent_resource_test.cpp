/*
 * Checks that AgentResource reports the UI as disabled exactly while something exists at the flag
 * path, logging one INFO line when it does, and that each call looks at the file again instead of
 * keeping an earlier answer.
 */
#include "config/agent_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/logging_context.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace watchdog::agent_resource {
namespace {

namespace fs = std::filesystem;
using watchdog::testing::LogCapture;
using watchdog::testing::TempFolder;

struct FlagCase {
  std::string_view name;
  std::function<void(const fs::path& flag)> make;
  bool disabled;
};

// A dangling link and a link to itself both count as no flag: existence is judged through the
// link, and a status that cannot be read is taken as absent, with nothing logged.
const FlagCase kFlagCases[] = {
    {"a file", [](const fs::path& flag) { std::ofstream{flag}; }, true},
    {"a folder", [](const fs::path& flag) { fs::create_directory(flag); }, true},
    {"nothing", [](const fs::path&) {}, false},
    {"a link to nothing", [](const fs::path& flag) { fs::create_symlink(flag.parent_path() / "gone", flag); },
     false},
    {"a link loop, whose status cannot be read", [](const fs::path& flag) { fs::create_symlink(flag, flag); },
     false},
};

TEST(AgentResource, IsDisabledWhileTheFlagFileOrFolderExists) {
  for (const auto& c : kFlagCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path flag = folder.path() / "corvane-ui-disable";
    c.make(flag);
    LogCapture log;
    // The logger's group "watchdog" prefixes the attribute, which is why the expected line ends in
    // watchdog.binary_path=/t.
    const Context ctx = logging::InjectContext(
        Context(), log.logger().WithGroup("watchdog").With({Attr("binary_path", "/t")}));

    AgentResource resource(flag.string());
    EXPECT_EQ(resource.IsDisabled(ctx), c.disabled);
    const std::vector<std::string> logged{
        "INFO Disabling UI watchdog as UI is disabled file is present watchdog.binary_path=/t"};
    EXPECT_EQ(log.lines(), c.disabled ? logged : std::vector<std::string>{});
  }
}

TEST(AgentResource, AsksAgainAtEveryCall) {
  TempFolder folder;
  const fs::path flag = folder.path() / "corvane-ui-disable";
  AgentResource resource(flag.string());
  LogCapture log;
  const Context ctx = logging::InjectContext(Context(), log.logger());
  folder.Write("corvane-ui-disable", "");
  EXPECT_TRUE(resource.IsUIDisabled(ctx));
  // Removing the flag after a true answer must turn the next call's answer to false.
  fs::remove(flag);
  EXPECT_FALSE(resource.IsUIDisabled(ctx));
}

}  // namespace
}  // namespace watchdog::agent_resource
