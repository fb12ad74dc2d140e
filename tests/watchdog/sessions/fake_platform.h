/*
 * Fakes of the platform's process, session and process-listing interfaces: a test sets each answer
 * as a public field, and every call is recorded for later checks. FakeProcessHandle reads
 * everything from a FakeProcessState held by shared pointer, so the test still reaches the state
 * after the handle is moved into the code under test. FakeSessionSystem hands out handles over its
 * started state, and FakeProcessSystem over entries of its processes map. EngineContext sets up
 * the logger that produces the expected log text.
 */
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "base/logging_context.h"
#include "log_capture.h"
#include "platform/system.h"

namespace watchdog::testing {

// What a fake process answers; shared with the test, which may change it
// after the process has been handed over.
struct FakeProcessState {
  // The defaults describe a running process of pid 7 owned by uid 1000, which the tests' expected
  // log lines rely on.
  std::uint32_t pid = 7;
  Result<bool> ended = false;
  Result<std::string> executable = std::string("/opt/Velmora/corvane-ui");  // its path
  std::variant<std::uint32_t, platform::OwnerError> owner = 1000U;
  // Empty means Terminate succeeds.
  std::optional<platform::TerminateError> termination;
  int terminations = 0;
};

class FakeProcessHandle final : public platform::ProcessHandle {
 public:
  explicit FakeProcessHandle(std::shared_ptr<FakeProcessState> state) : state_(std::move(state)) {}

  std::uint32_t Pid() const override { return state_->pid; }
  Result<bool> HasEnded() override { return state_->ended; }
  Result<std::string> ExecutablePath() const override { return state_->executable; }
  std::variant<std::uint32_t, platform::OwnerError> Owner() const override { return state_->owner; }
  std::optional<platform::TerminateError> Terminate() override {
    // Counted before the answer is returned, so a failed termination is counted too.
    ++state_->terminations;
    return state_->termination;
  }

 private:
  std::shared_ptr<FakeProcessState> state_;
};

// One recorded StartAsUser call, copied so a test can inspect its arguments after the call
// returns.
struct StartCall {
  platform::UserToken token;
  std::string path;
  std::vector<std::string> args;
  platform::Environment environment;
};

class FakeSessionSystem final : public platform::SessionSystem {
 public:
  Result<std::vector<std::string>> sessions = std::vector<std::string>{};
  // Looked up with at, so a session ID with no entry throws std::out_of_range rather than yielding
  // a default.
  std::map<std::string, Result<platform::SessionToken>> tokens;
  // Also read with at, so each uid looked up needs an entry; an empty optional stands for a uid
  // with no account.
  std::map<std::uint32_t, Result<std::optional<platform::UserAccount>>> accounts;
  std::optional<Error> start_error;
  // Every successful start returns a handle over this one state, so a test sets its pid before the
  // start.
  std::shared_ptr<FakeProcessState> started = std::make_shared<FakeProcessState>();
  // mutable because the overrides that count are const.
  mutable int token_queries = 0;
  mutable std::vector<StartCall> starts;

  Result<std::vector<std::string>> ActiveSessionIDs() const override { return sessions; }
  Result<platform::SessionToken> QueryUserToken(const std::string& session_id) const override {
    ++token_queries;
    return tokens.at(session_id);
  }
  Result<std::optional<platform::UserAccount>> LookUpAccount(std::uint32_t uid) const override {
    return accounts.at(uid);
  }
  Result<std::unique_ptr<platform::ProcessHandle>> StartAsUser(
      const platform::UserToken& token, const std::string& path, const std::vector<std::string>& args,
      const platform::Environment& environment) const override {
    // Recorded before the error check, so a failed start still appears in starts.
    starts.push_back({token, path, args, environment});
    if (start_error) return *start_error;
    return std::unique_ptr<platform::ProcessHandle>(std::make_unique<FakeProcessHandle>(started));
  }
};

class FakeProcessSystem final : public platform::ProcessSystem {
 public:
  // Either the listed pids plus an optional error from closing the snapshot, or the step that
  // failed.
  std::variant<platform::ProcessSnapshot, platform::SnapshotError> snapshot = platform::ProcessSnapshot{};
  // A pid without an entry cannot be opened: it ended after the snapshot.
  std::map<std::uint32_t, std::shared_ptr<FakeProcessState>> processes;
  // The pid reported as the caller's own, which the search is expected to leave out.
  std::uint32_t own_pid = 1;
  mutable int reaps = 0;

  mutable std::vector<platform::TrayExecutable> snapshotsOf;  // what each snapshot looked for

  std::variant<platform::ProcessSnapshot, platform::SnapshotError> SnapshotTrayProcesses(
      const platform::TrayExecutable& tray) const override {
    snapshotsOf.push_back(tray);
    return snapshot;
  }
  Result<std::unique_ptr<platform::ProcessHandle>> OpenProcess(std::uint32_t pid) const override {
    const auto process = processes.find(pid);
    // A pid missing from processes fails to open with the text an ended process gives.
    if (process == processes.end()) return Error("No such process");
    return std::unique_ptr<platform::ProcessHandle>(std::make_unique<FakeProcessHandle>(process->second));
  }
  std::uint32_t OwnProcessID() const override { return own_pid; }
  // Only counts calls; the tests check that each search reaps once.
  void ReapEndedChildren() const override { ++reaps; }
};

// The engine's context: its logger with the group "watchdog" and binary_path.
inline Context EngineContext(LogCapture& capture) {
  // Every attribute in the expected lines is therefore prefixed with watchdog., and binary_path
  // comes before any attribute the code adds.
  return logging::InjectContext(
      Context(),
      capture.logger().WithGroup("watchdog").With({Attr("binary_path", "/opt/Velmora/corvane-ui")}));
}

}  // namespace watchdog::testing
