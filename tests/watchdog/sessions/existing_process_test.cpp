/*
 * Checks existingProcess over a FakeProcessHandle whose shared FakeProcessState each case sets
 * before the call. IsDead follows HasEnded, Kill follows Terminate, and UserID follows Owner. Each
 * case also compares the exact log lines captured through EngineContext, so the expected text
 * carries the engine's group prefix and binary path. The state is shared, so a test can change the
 * owner after the process is built and see UserID pick up the change.
 */
#include "sessions/existing_process.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace watchdog::testing {
namespace {

using platform::OwnerError;
using platform::OwnerStep;
using platform::TerminateError;
using platform::TerminateStep;

// The attributes the engine's log lines about this process begin with: binary_path comes from
// EngineContext, and process_id from the default FakeProcessState pid of 7.
constexpr const char* kPrefix = "watchdog.binary_path=/opt/Velmora/corvane-ui watchdog.process_id=7";

// The handle shares state with the test, so later edits to state reach the process. sid is a user
// ID already known, if any, and Kill logs it as user_id.
existingProcess makeProcess(const std::shared_ptr<FakeProcessState>& state,
                            std::optional<std::string> sid = std::nullopt) {
  return existingProcess(std::make_unique<FakeProcessHandle>(state), std::move(sid));
}

struct IsDeadCase {
  const char* name;
  // Either the answer HasEnded gives or the error it returns.
  Result<bool> ended;
  bool dead;
  std::vector<std::string> log;
};

// The third row shows that an error from the handle counts as dead and is logged once at ERROR
// with its reason wrapped. The plain answers log nothing.
TEST(ExistingProcessIsDead, FollowsTheHandleAndCountsAnUnreadableProcessDead) {
  const IsDeadCase cases[] = {
      {"running", false, false, {}},
      {"ended (a zombie included)", true, true, {}},
      {"handle cannot be polled",
       Error("Bad file descriptor"),
       true,
       {std::string("ERROR failed to get process exit code ") + kPrefix +
        " watchdog.reason=\"getExitCodeProcess failed to retrieve exit code: Bad file descriptor\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto state = std::make_shared<FakeProcessState>();
    state->ended = c.ended;
    // A fresh EngineContext per call, so the lines compared next are only those this one IsDead
    // call wrote.
    EXPECT_EQ(makeProcess(state).IsDead(EngineContext(log)), c.dead);
    EXPECT_EQ(log.lines(), c.log);
  }
}

struct KillCase {
  const char* name;
  // The error Terminate reports, or none for a successful termination.
  std::optional<TerminateError> termination;
  // The user ID handed to the constructor; when it is absent, the success line has no user_id
  // attribute.
  std::optional<std::string> sid;
  MaybeError error;
  std::vector<std::string> log;
};

// A refusal still returns no error and is logged as a warning that the process is dropped from
// state. A process that has already ended returns a wrapped error and logs nothing.
TEST(ExistingProcessKill, TerminatesOrExplainsWhyNot) {
  const KillCase cases[] = {
      {"terminated",
       std::nullopt,
       "1000",
       std::nullopt,
       {std::string("INFO killed stale process ") + kPrefix +
        " watchdog.user_id=1000 watchdog.process_id=7"}},
      {"owner not known yet",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {std::string("INFO killed stale process ") + kPrefix + " watchdog.process_id=7"}},
      {"already ended",
       TerminateError{TerminateStep::ended, Error("No such process")},
       "1000",
       Error("failed to open process: No such process"),
       {}},
      {"refused by the system",
       TerminateError{TerminateStep::refused, Error("Operation not permitted")},
       "1000",
       std::nullopt,
       {std::string("WARN failed to terminate process, removing from state anyways ") + kPrefix +
        " watchdog.user_id=1000 watchdog.reason=\"Operation not permitted\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto state = std::make_shared<FakeProcessState>();
    state->termination = c.termination;
    auto process = makeProcess(state, c.sid);
    EXPECT_EQ(process.Kill(EngineContext(log)), c.error);
    // Terminate is called exactly once in every row, failures included, so Kill makes no second
    // attempt.
    EXPECT_EQ(state->terminations, 1);
    EXPECT_EQ(log.lines(), c.log);
  }
}

struct UserIDCase {
  const char* name;
  // Either the uid the handle reports or the step at which reading it failed; each step maps to
  // its own error text.
  std::variant<std::uint32_t, OwnerError> owner;
  Result<std::string> user_id;
};

// The last row shows that a missing owner is reported by process ID, and its underlying reason
// does not appear in the text.
TEST(ExistingProcessUserID, ReadsTheOwnerEveryTime) {
  const UserIDCase cases[] = {
      {"owner read", 1000U, std::string("1000")},
      {"ended before its owner was read", OwnerError{OwnerStep::open_process, Error("No such process")},
       Error("getProcessToken failed to open process: No such process")},
      {"credentials unreadable", OwnerError{OwnerStep::read_owner, Error("Input/output error")},
       Error("getProcessToken failed to open process token: Input/output error")},
      {"credentials name no user", OwnerError{OwnerStep::missing, Error("no Uid line")},
       Error("token user or sid for process 7 is nil")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto state = std::make_shared<FakeProcessState>();
    state->owner = c.owner;
    auto process = makeProcess(state);
    auto user_id = process.UserID(EngineContext(log));
    ASSERT_EQ(user_id.Ok(), c.user_id.Ok());
    if (user_id.Ok()) {
      EXPECT_EQ(user_id.Value(), c.user_id.Value());
      // A successful read also stores the user ID, so it follows process_id in the attributes. A
      // failed read leaves only process_id, since no sid was given.
      EXPECT_EQ(process.LogAttributes(), (Attrs{Attr("process_id", 7), Attr("user_id", "1000")}));
    } else {
      EXPECT_EQ(user_id.Err(), c.user_id.Err());
      EXPECT_EQ(process.LogAttributes(), Attrs{Attr("process_id", 7)});
    }
  }
}

// The process is built knowing user ID 1000, but the handle now reports 1001. UserID must reread
// the owner rather than return the stored value, and the new value replaces the old one in the
// attributes.
TEST(ExistingProcessUserID, FollowsAChangeOfOwner) {
  LogCapture log;
  auto state = std::make_shared<FakeProcessState>();
  auto process = makeProcess(state, "1000");
  state->owner = 1001U;
  ASSERT_TRUE(process.UserID(EngineContext(log)).Ok());
  EXPECT_EQ(process.LogAttributes(), (Attrs{Attr("process_id", 7), Attr("user_id", "1001")}));
}

}  // namespace
}  // namespace watchdog::testing
