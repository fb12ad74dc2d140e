/*
 * Exercises BridgeRouter. It answers each Invocation through the Invocation's Responder, after
 * checking the caller's window, page origin and frame against the main-window authority. It then
 * dispatches to a registered command or hands the call to the app handler. The call helper wires
 * each Responder to an optional Answer, so each case can assert that an answer arrived. Later
 * tests cover the per-window caller key that marks a posted message as the main frame's, and the
 * Responder's answer-once rule across threads.
 */
#include "host/bridge_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::host {
namespace {

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// The responder captures answer by reference, so the Invocation must be routed while answer is
// still in scope.
Invocation call(std::string name, std::string window, std::optional<Answer>& answer) {
  return Invocation{std::move(name), nlohmann::json::object(), std::move(window),
                    Responder([&answer](bool ok, nlohmann::json value) {
                      answer = Answer{ok, std::move(value)};
                    })};
}

struct RouteCase {
  std::string_view what;
  std::string cmd;
  std::string window;
  std::string_view page;
  bool ok;
  nlohmann::json value;
  bool main_frame = true;
};

constexpr bool kSubframe = false;

TEST(BridgeRouter, RoutesByCallerPermissionAndName) {
  const auto authority = config::make_main_window_authority();
  BridgeRouter router(authority);
  router.add_command("plugin:window|hide", [](Invocation& i) { i.responder.resolve("hidden"); });
  router.add_command("plugin:image|from_bytes",
                     [](Invocation&) { throw std::runtime_error("missing field bytes"); });
  // Returning false means the handler does not serve that name; the router then reports "not
  // found". A throw becomes a rejection carrying the what() text.
  router.set_app_handler([](Invocation& i) {
    if (i.name == "resize_window") throw std::runtime_error("width is not a number");
    if (i.name != "get_demo_mode") return false;
    i.responder.resolve(true);
    return true;
  });

  const RouteCase cases[] = {
      {"framework command, allowed", "plugin:window|hide", "main", "corvane://localhost/index.html", true,
       "hidden"},
      {"app command", "get_demo_mode", "main", "corvane://localhost/", true, true},
      {"app command from any window", "get_demo_mode", "other", "corvane://localhost/", true, true},
      {"not in the table", "plugin:window|close", "main", "corvane://localhost/", false,
       "Command plugin:window|close not allowed by ACL"},
      {"other window", "plugin:window|hide", "other", "corvane://localhost/", false,
       "Command plugin:window|hide not allowed by ACL"},
      {"foreign origin, framework command", "plugin:window|hide", "main", "https://example.org/", false,
       "Command plugin:window|hide not allowed by ACL"},
      {"foreign origin, app command", "get_demo_mode", "main", "https://example.org/", false,
       "Command get_demo_mode not allowed by ACL"},
      {"look-alike origin", "get_demo_mode", "main", "corvane://localhost.example.org/", false,
       "Command get_demo_mode not allowed by ACL"},
      {"no page yet", "get_demo_mode", "main", "", false, "Command get_demo_mode not allowed by ACL"},
      {"a frame of the page, app command", "get_demo_mode", "main", "corvane://localhost/", false,
       "Command get_demo_mode not allowed by ACL", kSubframe},
      {"a frame of the page, framework command", "plugin:app|name", "main", "corvane://localhost/", false,
       "Command plugin:app|name not allowed by ACL", kSubframe},
      {"allowed but not served", "plugin:menu|new", "main", "corvane://localhost/", false,
       "command plugin:menu|new not found"},
      {"unknown app command", "get_demo_mode ", "main", "corvane://localhost/", false,
       "command get_demo_mode  not found"},
      {"command that throws", "plugin:image|from_bytes", "main", "corvane://localhost/", false,
       "missing field bytes"},
      {"app command that throws", "resize_window", "main", "corvane://localhost/", false,
       "width is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Answer> answer;
    router.route(call(c.cmd, c.window, answer), Caller{c.main_frame, std::string(c.page)});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.value);
  }
}

// No app handler is set, so route works on a const router and app commands answer "not found".
TEST(BridgeRouter, WithoutADispatcherAppCommandsAreNotFound) {
  const auto authority = config::make_main_window_authority();
  const BridgeRouter router(authority);
  std::optional<Answer> answer;
  router.route(call("get_demo_mode", "main", answer), Caller{true, "corvane://localhost/"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, "command get_demo_mode not found");
}

TEST(PageCaller, OnlyACallThatBeginsWithTheWindowsKeyIsTheMainFrames) {
  const auto key = new_caller_key();
  ASSERT_EQ(key.size(), kCallerKeyLength);
  EXPECT_NE(key, new_caller_key());
  const std::string call = R"({"cmd":"get_demo_mode"})";
  // Built from a fresh key, so the message has a well-formed prefix that belongs to a different
  // window.
  const auto other_window = new_caller_key() + call;
  const struct {
    std::string_view what;
    std::string message;
    std::string_view key;
    bool keyed;
    std::string text;
  } cases[] = {
      {"the key, then the call", key + call, key, true, call},
      {"no key", call, key, false, call},
      {"most of the key", key.substr(1) + call, key, false, key.substr(1) + call},
      {"another window's key", other_window, key, false, other_window},
      {"a window without a key", call, "", false, call},
  };
  // open_posted_call strips the key only when the message begins with the whole key. Otherwise it
  // returns the text unchanged with keyed false, and an empty window key never marks a call as
  // keyed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto posted = open_posted_call(c.message, c.key);
    EXPECT_EQ(posted.keyed, c.keyed);
    EXPECT_EQ(posted.text, c.text);
  }
}

TEST(Responder, AnswersOnceFromAnyThread) {
  int answers = 0;
  nlohmann::json first;
  const Responder responder([&](bool, nlohmann::json value) {
    ++answers;
    first = std::move(value);
  });
  // The resolve runs on another thread and is joined before reject, so the order is fixed. The
  // later reject must be dropped, leaving one answer of 1.
  std::thread([&] { responder.resolve(1); }).join();
  responder.reject("late");
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(first, 1);
}

}  // namespace
}  // namespace corvane::host
