/*
 * Tests FindGraphicalSessions against a fake logind that serves a fixed ID list and per-ID
 * records, then once against the system's logind. Each case in a table changes one field of an
 * active x11 desktop at seat0 and checks whether it is kept. Other tests check that listed order
 * is kept, that a listed ID with no record is dropped without failing the call, and that a list
 * error comes back with its text.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/logind.h"

namespace watchdog::platform {
namespace {

// Answers as logind would for the sessions it is given; a session without a
// record has ended since it was listed.
class FakeLogind final : public Logind {
 public:
  // When set, SessionIDs fails with this error instead of returning ids.
  std::optional<Error> list_error;
  std::vector<std::string> ids;
  std::map<std::string, LoginSession> records;

  Result<std::vector<std::string>> SessionIDs() const override {
    if (list_error) return *list_error;
    return ids;
  }
  Result<LoginSession> Describe(const std::string& id) const override {
    const auto record = records.find(id);
    // An ID in ids with no record plays a session that ended after being listed.
    if (record == records.end()) return Error("No such device or address");
    return record->second;
  }
};

struct SessionCase {
  const char* name;
  LoginSession session;
  bool counts;
};

// The baseline the cases vary, and the one case expected to be kept as it is.
LoginSession desktop(std::string id) {
  return {.id = std::move(id),
          .session_class = "user",
          .type = "x11",
          .state = "active",
          .seat = "seat0",
          .uid = 1000,
          .display = ":0"};
}

// Copies the session with the string member named by the member pointer replaced, so calls nest,
// as the ssh case changes both type and seat.
LoginSession with(LoginSession session, std::string LoginSession::*field, std::string value) {
  session.*field = std::move(value);
  return session;
}

TEST(FindGraphicalSessions, KeepsOnlyActiveUserDesktopsAtASeat) {
  const SessionCase cases[] = {
      {"x11 desktop", desktop("1"), true},
      {"wayland desktop", with(desktop("2"), &LoginSession::type, "wayland"), true},
      {"greeter", with(desktop("3"), &LoginSession::session_class, "greeter"), false},
      {"lock screen", with(desktop("4"), &LoginSession::session_class, "lock-screen"), false},
      {"text console at a seat", with(desktop("5"), &LoginSession::type, "tty"), false},
      {"ssh: no seat", with(with(desktop("6"), &LoginSession::type, "tty"), &LoginSession::seat, ""), false},
      {"graphical without a seat", with(desktop("7"), &LoginSession::seat, ""), false},
      {"online in the background", with(desktop("8"), &LoginSession::state, "online"), false},
      {"closing", with(desktop("9"), &LoginSession::state, "closing"), false},
      {"unspecified type", with(desktop("10"), &LoginSession::type, "unspecified"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLogind logind;
    // Each case runs alone in a fresh fake, so the expected count is 1 or 0.
    logind.ids = {c.session.id};
    logind.records[c.session.id] = c.session;
    auto found = FindGraphicalSessions(logind);
    ASSERT_TRUE(found.Ok());
    EXPECT_EQ(found.Value().size(), c.counts ? 1U : 0U);
  }
}

TEST(FindGraphicalSessions, KeepsLogindsOrderAndSkipsSessionsThatEndedMeanwhile) {
  FakeLogind logind;
  // 'gone' has no record and '7' is made non-active, so of four listed IDs only c2 and 3 should
  // come back, in list order.
  logind.ids = {"c2", "7", "gone", "3"};
  for (const auto* id : {"c2", "7", "3"}) logind.records[id] = desktop(id);
  logind.records["7"].state = "online";
  auto found = FindGraphicalSessions(logind);
  ASSERT_TRUE(found.Ok());
  std::vector<std::string> ids;
  for (const auto& session : found.Value()) ids.push_back(session.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c2", "3"}));
}

TEST(FindGraphicalSessions, ReportsAListThatCannotBeRead) {
  FakeLogind logind;
  logind.list_error = Error("Permission denied");
  auto found = FindGraphicalSessions(logind);
  ASSERT_FALSE(found.Ok());
  EXPECT_EQ(found.Err().Text(), "Permission denied");
}

// This machine may have no graphical session at all; the call must still work.
TEST(SystemLogind, ListsSessionsWithoutError) {
  const auto logind = MakeSystemLogind();
  auto found = FindGraphicalSessions(*logind);
  ASSERT_TRUE(found.Ok()) << found.Err().Text();
  for (const auto& session : found.Value()) EXPECT_FALSE(session.id.empty());
}

}  // namespace
}  // namespace watchdog::platform
