/*
 * Checks that the user's name and profile folder match the password entry for the effective user
 * id even while HOME points at a non-existent folder. A separate test checks that the velmora
 * folder is an absolute path lying directly in program_files_x86.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/current_user.h"
#include "platform/known_folders.h"

namespace corvane::platform {
namespace {

// Both come from the password database; $HOME may name another folder.
TEST(SystemUser, NameAndProfileComeFromThePasswordDatabase) {
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string expected_home = entry->pw_dir;
  const std::string expected_name = entry->pw_name;
  const char* saved_home = std::getenv("HOME");
  const std::string saved = saved_home != nullptr ? saved_home : "";
  setenv("HOME", "/nonexistent/elsewhere", 1);

  const auto profile = system_known_folders().user_profile();
  const auto name = system_current_user().name();

  // HOME is put back before any assertion, because a failing ASSERT returns from the test; an
  // originally unset HOME comes back set but empty.
  setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(profile.ok());
  EXPECT_EQ(*profile, expected_home);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(*name, expected_name);
}

TEST(SystemKnownFolders, VelmoraFolderLiesInTheProgramFilesFolder) {
  const auto program_files = system_known_folders().program_files_x86();
  const auto velmora = system_known_folders().velmora();
  ASSERT_TRUE(program_files.ok() && velmora.ok());
  EXPECT_TRUE(velmora->is_absolute());
  EXPECT_EQ(velmora->parent_path(), *program_files);
}

}  // namespace
}  // namespace corvane::platform
