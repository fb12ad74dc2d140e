/*
 * Polls the handle every 5 ms until it reports ended, counting a failed check as still running,
 * and gives up once the deadline passes.
 */
#include "fake_tray_run.h"

#include <thread>

namespace watchdog::testing {

bool WaitUntilEnded(platform::ProcessHandle& process, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto ended = process.HasEnded();
    if (ended.Ok() && ended.Value()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace watchdog::testing
