/*
 * Tests ReapEndedChildren against children started by StartAsUser. A separate pidfd lets the test
 * kill a child and look for a zombie without reaping it, and open-descriptor counts before and
 * after show that nothing stays open for a reaped child. The cases are a dropped handle, a handle
 * from OpenProcess replacing the start's, repeated handovers, and a forked child that never had a
 * handle.
 */
#include <dirent.h>
#include <poll.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "as_test_user.h"
#include "platform/process_launcher.h"

namespace watchdog::testing {
namespace {

using platform::ReapEndedChildren;

// Counts '.', '..' and the directory's own descriptor too, so only differences between two counts
// mean anything.
int openDescriptorCount() {
  DIR* folder = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

bool waitForEnd(int pidfd) {
  pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
  // A pidfd polls readable once its process ends; this gives up after ten seconds.
  return poll(&entry, 1, 10'000) == 1;
}

// Whether the process is a child of the test that ended and waits to be
// reaped; asking leaves it as it is.
bool isZombieChild(int pidfd) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable and WNOHANG returns at once; si_pid stays 0 when no ended
  // child waits, so nonzero marks a zombie.
  return waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

using ReapEndedChildrenTest = AsTestUser;

TEST_F(ReapEndedChildrenTest, AChildNoLongerTrackedIsReapedOnceItEndsAndThenForgotten) {
  const int descriptors = openDescriptorCount();
  auto started = platform::StartAsUser(token(), tray().path(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto pid = started.Value()->Pid();
  ASSERT_TRUE(tray().WaitForRecord(pid));
  const int watcher = pidfd_open(static_cast<pid_t>(pid), 0);
  ASSERT_GE(watcher, 0);

  started.Value().reset();  // the engine tracks another instance of this user's tray
  ReapEndedChildren();      // it still runs: kept for later
  ASSERT_EQ(pidfd_send_signal(watcher, SIGKILL, nullptr, 0), 0);
  ASSERT_TRUE(waitForEnd(watcher));
  // Killed after its handle was dropped, the child stays a zombie until the next reap.
  EXPECT_TRUE(isZombieChild(watcher));

  ReapEndedChildren();
  // Reaped now; the equal descriptor count below shows nothing was kept for it.
  EXPECT_FALSE(isZombieChild(watcher));
  close(watcher);
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(ReapEndedChildrenTest, ATrackedHandleOfAChildReapedEitherWayReportsItEnded) {
  // Runs the same kill twice: once ReapEndedChildren reaps before the tracked handle asks, once
  // the handle's own HasEnded reaps first.
  for (const bool reaper_first : {true, false}) {
    SCOPED_TRACE(reaper_first ? "reaped by ReapEndedChildren" : "reaped by the tracked handle");
    const int descriptors = openDescriptorCount();
    auto started = platform::StartAsUser(token(), tray().path(), {}, environment());
    ASSERT_TRUE(started.Ok()) << started.Err().Text();
    const auto pid = started.Value()->Pid();
    ASSERT_TRUE(tray().WaitForRecord(pid));
    // The process finder's handle replaces the one the start gave.
    auto tracked = platform::OpenProcess(pid);
    ASSERT_TRUE(tracked.Ok()) << tracked.Err().Text();
    const int watcher = pidfd_open(static_cast<pid_t>(pid), 0);
    ASSERT_GE(watcher, 0);
    started.Value().reset();

    ASSERT_FALSE(tracked.Value()->Terminate());
    ASSERT_TRUE(waitForEnd(watcher));
    if (reaper_first) ReapEndedChildren();
    const auto ended = tracked.Value()->HasEnded();
    ASSERT_TRUE(ended.Ok()) << ended.Err().Text();
    EXPECT_TRUE(ended.Value());
    EXPECT_FALSE(isZombieChild(watcher));
    const auto owner = tracked.Value()->Owner();
    ASSERT_TRUE(std::holds_alternative<platform::OwnerError>(owner));
    // Once reaped, the process is gone, so Owner fails at opening it.
    EXPECT_EQ(std::get<platform::OwnerError>(owner).step, platform::OwnerStep::open_process);
    if (!reaper_first) ReapEndedChildren();

    tracked.Value().reset();
    close(watcher);
    EXPECT_EQ(openDescriptorCount(), descriptors);
  }
}

TEST_F(ReapEndedChildrenTest, AChildHandedOverFromHandleToHandleKeepsOneDescriptorForReaping) {
  const int descriptors = openDescriptorCount();
  auto started = platform::StartAsUser(token(), tray().path(), {}, environment());
  ASSERT_TRUE(started.Ok()) << started.Err().Text();
  const auto pid = started.Value()->Pid();
  ASSERT_TRUE(tray().WaitForRecord(pid));
  // Each pass's finder opens the running tray anew and the engine tracks that
  // handle in place of the one before.
  std::unique_ptr<platform::ProcessHandle> tracked = std::move(started).Value();
  // Five handovers check that replacing the tracked handle does not add a kept descriptor on each
  // pass.
  for (int pass = 0; pass < 5; ++pass) {
    auto found = platform::OpenProcess(pid);
    ASSERT_TRUE(found.Ok()) << found.Err().Text();
    tracked = std::move(found).Value();
    ReapEndedChildren();
  }
  EXPECT_LE(openDescriptorCount(), descriptors + 2) << "the tracked handle and one kept for reaping";

  ASSERT_FALSE(tracked->Terminate());
  tracked.reset();
  // Terminated and no longer tracked, the child is reaped here and its last descriptor closed.
  ReapEndedChildren();
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(ReapEndedChildren, LeavesChildrenThatHadNoHandleAlone) {
  const pid_t child = fork();
  // The child exits at once without StartAsUser, so no handle ever knew it.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  const int watcher = pidfd_open(child, 0);
  ASSERT_GE(watcher, 0);
  ASSERT_TRUE(waitForEnd(watcher));

  ReapEndedChildren();
  EXPECT_TRUE(isZombieChild(watcher));
  close(watcher);
  // The test reaps it itself, since ReapEndedChildren must not.
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace watchdog::testing
