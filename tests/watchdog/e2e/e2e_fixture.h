#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "e2e_settings.h"
#include "fake_tray_record.h"
#include "temp_folder.h"
#include "test_user.h"

namespace watchdog::testing {

// The time a reaction may take beyond the pass that brings it.
inline constexpr std::chrono::milliseconds kWithinOnePass = e2e::kPass + std::chrono::milliseconds(900);

// A machine for the test build: a test user with the one session, a
// program-files folder with a copy of fake-tray under a name of this test's
// own (so no other tray on the machine is taken for it), and a registry that
// says "Client". Needs root.
class E2EMachine {
 public:
  E2EMachine();
  // Ends every tray of the user that a failed case left running.
  ~E2EMachine();
  E2EMachine(const E2EMachine&) = delete;
  E2EMachine& operator=(const E2EMachine&) = delete;

  // The options that run the test build on this machine.
  ChildProcess::Options Options() const;

  const TestUser& user() const { return user_; }
  const FakeTray& tray() const { return tray_; }
  std::filesystem::path flag() const { return programFiles_.path() / "Velmora" / "corvane-ui-disable"; }

  // Running (not ended, not a zombie) trays of the user.
  std::vector<pid_t> RunningTrays() const;
  // The one running tray, once there is exactly one other than `previous`,
  // waiting up to one pass.
  std::optional<pid_t> WaitForTray(pid_t previous = 0) const;
  // Waits up to one pass until no tray runs.
  bool WaitForNoTray() const;
  // Kills the tray `times` times, each time waiting up to one pass for the
  // one that replaces it, so the passes are seen to go on: the last tray, or
  // none when one was not replaced.
  std::optional<pid_t> KillAndWaitForRestarts(pid_t tray, int times) const;

 private:
  TestUser user_;
  TempFolder programFiles_;
  TempFolder registry_;
  FakeTray tray_;
};

}  // namespace watchdog::testing
