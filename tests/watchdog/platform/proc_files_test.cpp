/*
 * Table tests for three /proc helpers: ExecutableFileName keeps the last element of an exe link
 * target without a trailing ' (deleted)', TrayExecutable::Matches accepts the exact file name or
 * the exact real path, either with that mark, and RealUidFromStatus reads the first number on the
 * Uid line.
 */
#include <gtest/gtest.h>

#include "platform/proc_files_linux.h"
#include "platform/process_handle.h"
#include "platform/process_snapshot.h"

namespace watchdog::platform {
namespace {

TEST(ExecutableFileName, IsTheLinksLastElementWithoutTheDeletedMark) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Velmora/corvane-ui", "corvane-ui"},
      {"/opt/Velmora/corvane-ui (deleted)", "corvane-ui"},
      {"/opt/Velmora/Corvane-UI", "Corvane-UI"},
      {"/opt/Velmora/corvane-ui.old", "corvane-ui.old"},
      {"corvane-ui", "corvane-ui"},
      {"/", ""},
  };
  for (const auto& [target, name] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ExecutableFileName(target), name);
  }
}

TEST(TrayExecutable, MatchesTheFileNameOrTheRealFile) {
  // '/opt/Velmora/corvane-ui-7' fails both tests: its file name is not the first field and the
  // whole target is not the second.
  const TrayExecutable tray{"corvane-ui", "/opt/Velmora/releases/7/corvane-ui-7"};
  const std::pair<const char*, bool> cases[] = {
      {"/opt/Velmora/corvane-ui", true},
      {"/home/ann/corvane-ui (deleted)", true},
      {"/opt/Velmora/releases/7/corvane-ui-7", true},
      {"/opt/Velmora/releases/7/corvane-ui-7 (deleted)", true},
      {"/opt/Velmora/releases/8/corvane-ui-7", false},
      {"/opt/Velmora/releases/7/corvane-ui-7.old", false},
      {"/opt/Velmora/corvane-ui-7", false},
  };
  for (const auto& [target, matches] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(tray.Matches(target), matches);
  }
  // An empty real path must not match an empty target.
  EXPECT_FALSE((TrayExecutable{"corvane-ui", ""}).Matches(""));
}

TEST(RealUidFromStatus, ReadsTheFirstFieldOfTheUidLine) {
  // 4294967294 checks the top of the unsigned range and space separators; a missing, empty or
  // non-numeric field gives nullopt.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"Name:\tx\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t100\t100\t100\t100\n", 1000},
      {"Name:\tx\nUid: 4294967294 1 1 1\n", 4294967294U},
      {"Name:\tx\nGid:\t100\t100\t100\t100\n", std::nullopt},
      {"Name:\tx\nUid:\t\n", std::nullopt},
      {"Name:\tx\nUid:\tabc\n", std::nullopt},
  };
  for (const auto& [status, uid] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(RealUidFromStatus(status), uid);
  }
}

}  // namespace
}  // namespace watchdog::platform
