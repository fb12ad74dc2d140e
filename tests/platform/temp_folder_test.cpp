/*
 * Checks the temporary-file contract on a scratch root named after the process id. Two files made
 * with one stem get distinct paths directly under the root and start as owner read-write only.
 * After writing and finish, a file becomes owner read-execute, its handle refuses writes and so
 * does its writer. Once both file objects leave scope the root is empty again.
 */
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

TEST(TempFolder, NewFilesAreUniqueOwnerOnlyAndGoneAfterwards) {
  const auto root = std::filesystem::temp_directory_path() / fmt::format("corvane-temp-{}", ::getpid());
  std::filesystem::create_directories(root);
  auto folder = make_temp_folder(root);
  std::filesystem::path first_path;
  {
    auto first = folder->create_file("Setup", ".exe");
    auto second = folder->create_file("Setup", ".exe");
    ASSERT_TRUE(first && second);
    first_path = first.value()->path();
    EXPECT_NE(first_path, second.value()->path());
    EXPECT_EQ(first_path.parent_path(), root);
    EXPECT_EQ(first_path.extension(), ".exe");
    // rfind from position 0 can only match at the start, so this passes only when the name begins
    // with the stem and a hyphen.
    EXPECT_EQ(first_path.filename().string().rfind("Setup-", 0), 0U);

    struct stat status {};
    ASSERT_EQ(::stat(first_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    ASSERT_TRUE(first.value()->write("image"));
    auto held = first.value()->finish();
    ASSERT_TRUE(held) << held.error().text();
    ASSERT_EQ(::stat(first_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0500U);
    char byte = 'x';
    EXPECT_LT(::write(static_cast<int>(held.value()->native_handle()), &byte, 1), 0)
        << "the handle is writable";
    EXPECT_FALSE(first.value()->write("more")) << "the writer is still open";
  }
  EXPECT_TRUE(std::filesystem::is_empty(root));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvane::platform
