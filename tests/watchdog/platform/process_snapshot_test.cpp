#include <dirent.h>
#include <poll.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/process_snapshot.h"
#include "temp_folder.h"

extern char** environ;

namespace watchdog::testing {
namespace {

// Enough processes that the scan shares them out over several threads.
constexpr int kSleepers = 1200;

// The IDs of `pids` in the order that /proc lists them.
std::vector<std::uint32_t> inProcOrder(const std::set<std::uint32_t>& pids) {
  std::vector<std::uint32_t> ordered;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc)) {
    const auto pid = static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (pids.contains(pid)) ordered.push_back(pid);
  }
  closedir(proc);
  return ordered;
}

// Children of the test, killed and reaped at the end whatever the outcome.
struct Children {
  std::vector<pid_t> pids;
  Children() = default;
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children() {
    for (const auto pid : pids) kill(pid, SIGKILL);
    for (const auto pid : pids) waitpid(pid, nullptr, 0);
  }
};

TEST(SnapshotTrayProcesses, ManyProcessesComeInProcsOrderWithoutTheEnded) {
  TempFolder folder;
  const auto sleeper = folder.path() / ("sleeper-" + std::to_string(getpid()));
  std::filesystem::copy_file("/bin/sleep", sleeper);
  std::string program = sleeper.string(), duration = "600";
  char* argv[] = {program.data(), duration.data(), nullptr};
  Children children;
  auto& started = children.pids;
  for (int i = 0; i < kSleepers; ++i) {
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    started.push_back(pid);
  }
  // Every hundredth one ends, unreaped: a zombie has no executable left.
  std::set<std::uint32_t> running;
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (i % 100 != 50) {
      running.insert(static_cast<std::uint32_t>(started[i]));
      continue;
    }
    const int pidfd = pidfd_open(started[i], 0);
    ASSERT_EQ(pidfd_send_signal(pidfd, SIGKILL, nullptr, 0), 0);
    pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
    ASSERT_EQ(poll(&entry, 1, 10'000), 1);
    close(pidfd);
  }

  const auto snapshot = platform::SnapshotTrayProcesses({sleeper.filename().string(), ""});

  ASSERT_TRUE(std::holds_alternative<platform::ProcessSnapshot>(snapshot));
  EXPECT_EQ(std::get<platform::ProcessSnapshot>(snapshot).pids, inProcOrder(running));
}

}  // namespace
}  // namespace watchdog::testing
