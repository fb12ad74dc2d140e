#include "platform/unreaped_children_linux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/process_handle.h"

namespace watchdog::platform {

namespace {

struct UnreapedChild {
  std::uint32_t pid;
  int pidfd;
};

// The one process-wide list: a child outlives the handle that was dropped.
struct UnreapedChildren {
  std::mutex mutex;
  std::vector<UnreapedChild> children;
};

UnreapedChildren& unreapedChildren() {
  static UnreapedChildren children;
  return children;
}

// Reaps the child if it has ended. Waiting through its pidfd reaches this one
// child alone, never a later holder of its ID nor any other child.
bool reapedOrGone(int pidfd) {
  siginfo_t info{};
  if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0) {
    return info.si_pid != 0;
  }
  // ECHILD: a handle of the same child reaped it first.
  return errno != EINTR;
}

// Whether the child has not been reaped yet (it runs or is a zombie); asking
// leaves it as it is.
bool unreaped(int pidfd) {
  siginfo_t info{};
  for (;;) {
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
               WEXITED | WNOHANG | WNOWAIT) == 0)
      return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void KeepUntilReaped(std::uint32_t pid, int pidfd) {
  auto& unreaped_children = unreapedChildren();
  const std::scoped_lock lock(unreaped_children.mutex);
  auto& children = unreaped_children.children;
  // Each pass opens a running tray anew, so the same child comes here once a
  // pass. While the child held under this ID is unreaped, no other process can
  // have the ID: the new descriptor is of the same child and one is enough.
  const auto held = std::ranges::find(children, pid, &UnreapedChild::pid);
  if (held == children.end()) {
    children.push_back({pid, pidfd});
  } else if (unreaped(held->pidfd)) {
    close(pidfd);
  } else {
    close(held->pidfd);
    held->pidfd = pidfd;
  }
}

void ReapEndedChildren() {
  auto& children = unreapedChildren();
  const std::scoped_lock lock(children.mutex);
  std::erase_if(children.children, [](const UnreapedChild& child) {
    if (!reapedOrGone(child.pidfd)) return false;
    close(child.pidfd);
    return true;
  });
}

}  // namespace watchdog::platform
