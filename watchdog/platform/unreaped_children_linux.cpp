#include "platform/unreaped_children_linux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/process_handle.h"

namespace watchdog::platform {

namespace {

// The one process-wide list: a child outlives the handle that was dropped.
struct UnreapedChildren {
  std::mutex mutex;
  std::vector<int> pidfds;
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

}  // namespace

void KeepUntilReaped(int pidfd) {
  auto& children = unreapedChildren();
  const std::scoped_lock lock(children.mutex);
  children.pidfds.push_back(pidfd);
}

void ReapEndedChildren() {
  auto& children = unreapedChildren();
  const std::scoped_lock lock(children.mutex);
  std::erase_if(children.pidfds, [](int pidfd) {
    if (!reapedOrGone(pidfd)) return false;
    close(pidfd);
    return true;
  });
}

}  // namespace watchdog::platform
