// Times the process snapshot against `pgrep -x` over the same /proc, in the
// same run: the median of many rounds of each, for each name given, after the
// time that listing /proc alone takes.
//   watchdog_snapshot_bench [rounds] name...

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process_snapshot.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <class Run>
double medianMilliseconds(int rounds, Run run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

std::size_t snapshotCount(const std::string& name) {
  const auto snapshot = watchdog::platform::SnapshotTrayProcesses({name, ""});
  return std::get<watchdog::platform::ProcessSnapshot>(snapshot).pids.size();
}

// The floor under any scan: listing /proc without looking into a process.
void listProc() {
  DIR* proc = opendir("/proc");
  while (readdir(proc) != nullptr) {
  }
  closedir(proc);
}

void pgrep(const std::string& name) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "pgrep", exact = "-x", pattern = name;
  char* argv[] = {program.data(), exact.data(), pattern.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pgrep", &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s rounds name...\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  std::printf("listing /proc alone median %7.3f ms\n", medianMilliseconds(rounds, listProc));
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    const auto found = snapshotCount(name);
    const double snapshot = medianMilliseconds(rounds, [&] { snapshotCount(name); });
    const double pgrep_time = medianMilliseconds(rounds, [&] { pgrep(name); });
    std::printf("%-16s matches %5zu   snapshot median %7.3f ms   pgrep -x median %7.3f ms\n", name.c_str(),
                found, snapshot, pgrep_time);
  }
  return 0;
}
