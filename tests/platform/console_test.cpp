#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

// Runs `body` in a child whose standard output is closed or open; the child's
// exit status is the body's answer.
int in_child(bool close_standard_output, int (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (close_standard_output) close(STDOUT_FILENO);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, ClosedStandardOutputMeansNoParentConsoleAndIsNotReused) {
  const int closed = in_child(true, [] {
    claim_standard_streams();
    const int next = open("/dev/null", O_RDONLY);
    return (has_parent_console() ? 1 : 0) + (next > STDERR_FILENO ? 0 : 2);
  });
  EXPECT_EQ(closed, 0) << "1: console reported, 2: descriptor 1 handed out again";

  const int open_output = in_child(false, [] {
    claim_standard_streams();
    return has_parent_console() ? 0 : 1;
  });
  EXPECT_EQ(open_output, 0);
}

}  // namespace
}  // namespace corvane::platform
