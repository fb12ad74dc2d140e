/*
 * Exercises system_file_system on a real temporary folder: creating folders, opening for append,
 * listing entries with their regular-file flag, reading creation times and removing files. Each
 * test checks both success and the failure for a missing or blocked path. SetUp names the folder
 * after the process id and test name and clears leftovers, and TearDown deletes it.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace corvane::platform {
namespace {

class SystemFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and different tests from sharing a folder.
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("corvane-fs-{}-{}", getpid(),
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier, interrupted run left behind.
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }

  FileSystem& files_ = system_file_system();
  std::filesystem::path root_;
};

TEST_F(SystemFileSystemTest, CreatesFoldersWithParentsAndAcceptsExistingOnes) {
  const auto folder = root_ / "a" / "b" / "Logs";
  ASSERT_TRUE(files_.create_folders(folder).ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(files_.create_folders(folder).ok());

  std::ofstream(root_ / "file") << "x";
  // A regular file in the way makes creation fail, and the error text must name the full path that
  // was asked for.
  const auto blocked = files_.create_folders(root_ / "file" / "below");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().text().find((root_ / "file" / "below").string()), std::string::npos);
}

TEST_F(SystemFileSystemTest, OpenAppendCreatesThenAppends) {
  ASSERT_TRUE(files_.create_folders(root_).ok());
  const auto path = root_ / "day.log";
  for (const auto* text : {"first\n", "second\n"}) {
    auto file = files_.open_append(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->write(text).ok());
  }
  EXPECT_EQ(read(path), "first\nsecond\n");
  // Opening for append does not create missing parent folders.
  EXPECT_FALSE(files_.open_append(root_ / "missing" / "day.log").ok());
}

TEST_F(SystemFileSystemTest, ListsEntriesTellingRegularFilesFromTheRest) {
  ASSERT_TRUE(files_.create_folders(root_ / "folder").ok());
  std::ofstream(root_ / "file") << "x";
  std::filesystem::create_symlink(root_ / "file", root_ / "link");
  // A name holding an invalid UTF-8 byte must still be listed with its raw bytes.
  std::ofstream(root_ / std::string("bad\xff")) << "x";

  auto entries = files_.list(root_);
  ASSERT_TRUE(entries.ok());
  // Sorted so the checks do not depend on the order list returns.
  std::ranges::sort(*entries, {}, &DirectoryEntry::name);
  ASSERT_EQ(entries->size(), 4U);
  EXPECT_EQ((*entries)[0].name, std::string("bad\xff"));
  EXPECT_TRUE((*entries)[0].regular_file);
  EXPECT_EQ((*entries)[1].name, "file");
  EXPECT_TRUE((*entries)[1].regular_file);
  EXPECT_EQ((*entries)[2].name, "folder");
  EXPECT_FALSE((*entries)[2].regular_file);
  // A symlink to a regular file is not reported as regular, so the flag reflects the entry itself.
  EXPECT_EQ((*entries)[3].name, "link");
  EXPECT_FALSE((*entries)[3].regular_file);
  EXPECT_FALSE(files_.list(root_ / "missing").ok());
}

TEST_F(SystemFileSystemTest, CreationTimeIsWhenTheFileWasMade) {
  ASSERT_TRUE(files_.create_folders(root_).ok());
  // File times come from the kernel's coarse clock, which may lag this one by a tick.
  const auto before =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - std::chrono::milliseconds(50));
  std::ofstream(root_ / "file") << "x";
  // A second of slack on the upper side as well.
  const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
  const auto created = files_.creation_time(root_ / "file");
  ASSERT_TRUE(created.ok());
  EXPECT_GE(*created, before);
  EXPECT_LE(*created, after);
  EXPECT_FALSE(files_.creation_time(root_ / "missing").ok());
}

TEST_F(SystemFileSystemTest, RemovesFiles) {
  ASSERT_TRUE(files_.create_folders(root_).ok());
  std::ofstream(root_ / "file") << "x";
  ASSERT_TRUE(files_.remove(root_ / "file").ok());
  EXPECT_FALSE(std::filesystem::exists(root_ / "file"));
  // Removing a file that is already gone is an error, not a silent success.
  EXPECT_FALSE(files_.remove(root_ / "file").ok());
}

}  // namespace
}  // namespace corvane::platform
