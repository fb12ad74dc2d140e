/*
 * Tests findActiveSessions and userSession over a FakeSessionSystem. A session looks up its token
 * and account only when UserID or CreateProcess needs them, and keeps them once both succeed; a
 * failure is returned by both calls and tried again on the next call. CreateProcess refuses any
 * string holding a NUL before starting anything. It then starts the process as the token's uid,
 * with the caller's variables followed by the desktop's and the account's. oneDesktop builds the
 * common machine that each test then breaks or inspects.
 */
#include "sessions/user_session.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "sessions/find_active_sessions.h"

namespace watchdog::testing {
namespace {

using namespace std::string_literals;

// The account of uid 1000: its gid and groups reach the start token, and its name and home become
// USER and HOME.
platform::UserAccount account() {
  return {.name = "ada", .gid = 1000, .groups = {1000, 27}, .home = "/home/ada"};
}

// A machine with one desktop session "2" of uid 1000.
FakeSessionSystem oneDesktop() {
  FakeSessionSystem system;
  system.sessions = std::vector<std::string>{"2"};
  system.tokens.emplace(
      "2", platform::SessionToken{.uid = 1000,
                                  .desktop = {{"DISPLAY", ":0"},
                                              {"XAUTHORITY", "/run/user/1000/xauth"},
                                              {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}});
  system.accounts.emplace(1000, std::optional(account()));
  return system;
}

// Listing sessions asks for no token, so token_queries stays zero until a session is used.
TEST(FindActiveSessions, ListsTheSystemsSessionsInOrder) {
  FakeSessionSystem system;
  system.sessions = std::vector<std::string>{"2", "c1"};
  auto sessions = findActiveSessions(system);
  ASSERT_TRUE(sessions.Ok());
  ASSERT_EQ(sessions.Value().size(), 2U);
  EXPECT_EQ(sessions.Value()[0]->LogAttributes(), Attrs{Attr("session_id", "2")});
  EXPECT_EQ(sessions.Value()[1]->LogAttributes(), Attrs{Attr("session_id", "c1")});
  EXPECT_EQ(system.token_queries, 0);
}

TEST(FindActiveSessions, WrapsAListThatCannotBeRead) {
  FakeSessionSystem system;
  system.sessions = Error("Permission denied");
  auto sessions = findActiveSessions(system);
  ASSERT_FALSE(sessions.Ok());
  // A list that cannot be read comes back with a fixed prefix before the reason.
  EXPECT_EQ(sessions.Err().Text(), "WTSEnumerateSessions failed: Permission denied");
}

struct TokenFailureCase {
  const char* name;
  // Breaks one entry of a fresh oneDesktop system.
  void (*breakIt)(FakeSessionSystem&);
  const char* error;
};

// Each of the three failures gives the same text from both UserID and CreateProcess, and nothing
// is started.
TEST(UserSession, ReportsATokenThatCannotBeHadAndStartsNothing) {
  const TokenFailureCase cases[] = {
      {"no user behind the session",
       [](FakeSessionSystem& s) { s.tokens.at("2") = Error("No such device or address"); },
       "failed to get user token for session 2: No such device or address"},
      {"account unreadable", [](FakeSessionSystem& s) { s.accounts.at(1000) = Error("Input/output error"); },
       "failed to get token user for session 2: Input/output error"},
      {"no account for the uid",
       [](FakeSessionSystem& s) { s.accounts.at(1000) = std::optional<platform::UserAccount>(); },
       "token user or sid for session 2 is nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = oneDesktop();
    c.breakIt(system);
    userSession session("2", system);
    auto user_id = session.UserID();
    ASSERT_FALSE(user_id.Ok());
    EXPECT_EQ(user_id.Err().Text(), c.error);
    auto process = session.CreateProcess("/opt/Velmora/corvane-ui", {}, {{"SystemRoot", "/opt/sysroot"}});
    ASSERT_FALSE(process.Ok());
    EXPECT_EQ(process.Err().Text(), c.error);
    EXPECT_TRUE(system.starts.empty());
    // A failed lookup adds no user ID, so only the session ID remains.
    EXPECT_EQ(session.LogAttributes(), Attrs{Attr("session_id", "2")});
  }
}

// token_queries of 2 means one failed query and one that succeeded; CreateProcess reuses the kept
// token rather than asking a third time.
TEST(UserSession, AsksAgainAfterAFailureAndKeepsATokenOnceRead) {
  auto system = oneDesktop();
  const auto good = system.tokens.at("2");
  system.tokens.at("2") = Error("No such device or address");
  userSession session("2", system);
  EXPECT_FALSE(session.UserID().Ok());
  system.tokens.at("2") = good;
  auto user_id = session.UserID();
  ASSERT_TRUE(user_id.Ok());
  EXPECT_EQ(user_id.Value(), "1000");
  ASSERT_TRUE(session.CreateProcess("/opt/Velmora/corvane-ui", {}, {}).Ok());
  EXPECT_EQ(system.token_queries, 2);
  EXPECT_EQ(session.LogAttributes(), (Attrs{Attr("session_id", "2"), Attr("user_id", "1000")}));
}

// The environment holds the caller's entries first, then the desktop variables of the session,
// then HOME and USER from the account and a fixed PATH. The whole list is compared, so nothing
// else may appear.
TEST(UserSession, StartsAsTheUserWithTheEnginesEntriesAndTheDesktopsAlone) {
  auto system = oneDesktop();
  system.started->pid = 4242;
  userSession session("2", system);
  auto process = session.CreateProcess("/opt/Velmora/corvane-ui", {}, {{"SystemRoot", "/opt/sysroot"}});
  ASSERT_TRUE(process.Ok()) << process.Err().Text();
  ASSERT_EQ(system.starts.size(), 1U);
  const auto& start = system.starts[0];
  EXPECT_EQ(start.path, "/opt/Velmora/corvane-ui");
  EXPECT_TRUE(start.args.empty());
  EXPECT_EQ(start.token.uid, 1000U);
  // The supplementary groups come from the account.
  EXPECT_EQ(start.token.account.groups, (std::vector<std::uint32_t>{1000, 27}));
  EXPECT_EQ(start.environment,
            (platform::Environment{{"SystemRoot", "/opt/sysroot"},
                                   {"DISPLAY", ":0"},
                                   {"XAUTHORITY", "/run/user/1000/xauth"},
                                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                   {"HOME", "/home/ada"},
                                   {"USER", "ada"},
                                   {"PATH", "/usr/local/bin:/usr/bin:/bin"}}));
  EXPECT_EQ(process.Value()->PID(), 4242U);
  // The started process already carries the session's user ID.
  EXPECT_EQ(process.Value()->LogAttributes(), (Attrs{Attr("process_id", 4242), Attr("user_id", "1000")}));
}

struct RefusedInputCase {
  const char* name;
  std::string command;
  std::vector<std::string> args;
  EnvironmentVariables env;
  std::string error;
};

// A NUL anywhere in the command, the arguments or the variables is refused before any start. The
// error for a variable shows its name and value joined by a colon, NUL included, which the s
// literals keep in the expected text.
TEST(UserSession, RefusesANulCharacterInWhatItPasses) {
  const RefusedInputCase cases[] = {
      {"command", "/opt/Velmora/corvane\0-ui"s, {}, {}, "failed to convert cmd to UTF16: invalid argument"},
      {"argument",
       "/opt/Velmora/corvane-ui",
       {"a\0b"s},
       {},
       "failed to convert cmd to UTF16: invalid argument"},
      {"variable name",
       "/opt/Velmora/corvane-ui",
       {},
       {{"System\0Root"s, "x"}},
       "failed to convert envVars(System\0Root:x) to UTF16: invalid argument"s},
      {"variable value",
       "/opt/Velmora/corvane-ui",
       {},
       {{"SystemRoot", "/opt\0x"s}},
       "failed to convert envVars(SystemRoot:/opt\0x) to UTF16: invalid argument"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = oneDesktop();
    userSession session("2", system);
    auto process = session.CreateProcess(c.command, c.args, c.env);
    ASSERT_FALSE(process.Ok());
    EXPECT_EQ(process.Err().Text(), c.error);
    EXPECT_TRUE(system.starts.empty());
  }
}

// The start error is passed on as it is, with no prefix.
TEST(UserSession, PassesAFailedStartOnUnchanged) {
  auto system = oneDesktop();
  system.start_error = Error("Permission denied");
  userSession session("2", system);
  auto process = session.CreateProcess("/opt/Velmora/corvane-ui", {}, {});
  ASSERT_FALSE(process.Ok());
  EXPECT_EQ(process.Err().Text(), "Permission denied");
}

}  // namespace
}  // namespace watchdog::testing
