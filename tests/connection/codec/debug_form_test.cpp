/*
 * Checks the text that debug_form writes for agent.v1 messages, and the quoting that
 * append_debug_text applies to strings. Messages print as a name followed by braced fields, and
 * optional fields as Some(...) or None. Lists print in brackets, and enumeration numbers print by
 * name where one is known and as plain numbers otherwise. Each case's form is computed while the
 * case list is built; expect_forms then compares it under the case name.
 */
#include "connection/codec/debug_form.h"

#include <gtest/gtest.h>

#include "connection/codec/debug_text.h"

namespace corvane::agent::v1 {
namespace {

// A case holds text that was already produced, so expect_forms only compares; an exception from
// debug_form would end the whole test rather than one case.
struct DebugCase {
  std::string name;
  std::string form;
  std::string expected;
};

void expect_forms(const std::vector<DebugCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.form, c.expected);
  }
}

TEST(DebugForm, Notifications) {
  // Every field is set, including a negative timestamp; type 1 and status 2 must print as Reboot
  // and InProgress.
  Notification full;
  full.id = "n1";
  full.type = 1;
  full.policy_id = "p";
  full.created_at = Timestamp{1, 2};
  full.deadline_at = Timestamp{-5, 0};
  full.status = 2;
  // The quote and the newline must come out escaped inside Some("...").
  full.custom_message = "say \"hi\"\n";
  // 7 and -1 have no names in the enumerations, so they must print as raw numbers.
  Notification unnamed_numbers;
  unnamed_numbers.type = 7;
  unnamed_numbers.status = -1;
  // The form of a default Notification: id is a plain string and prints as "", every optional
  // field prints None, and both enumerations print Unspecified.
  const std::string empty_form =
      "Notification { id: \"\", r#type: Unspecified, policy_id: None, created_at: None, last_reminded_at: "
      "None, "
      "deadline_at: None, status: Unspecified, custom_message: None, branding_text: None }";

  // The stream item shows action printed as a plain number, unlike type and status, and a list of
  // one default notification reusing empty_form.
  expect_forms({
      {"every field", debug_form(full),
       "Notification { id: \"n1\", r#type: Reboot, policy_id: Some(\"p\"), created_at: Some(Timestamp { "
       "seconds: 1, "
       "nanos: 2 }), last_reminded_at: None, deadline_at: Some(Timestamp { seconds: -5, nanos: 0 }), status: "
       "InProgress, custom_message: Some(\"say \\\"hi\\\"\\n\"), branding_text: None }"},
      {"numbers the enumerations do not name", debug_form(unnamed_numbers),
       "Notification { id: \"\", r#type: 7, policy_id: None, created_at: None, last_reminded_at: None, "
       "deadline_at: None, status: -1, custom_message: None, branding_text: None }"},
      {"a list", debug_form(std::vector<Notification>{{}, {}}), "[" + empty_form + ", " + empty_form + "]"},
      {"an empty list", debug_form(std::vector<Notification>{}), "[]"},
      {"a stream item", debug_form(WatchNotificationsResponse{3, {{}}}),
       "WatchNotificationsResponse { action: 3, notifications: [" + empty_form + "] }"},
  });
}

TEST(DebugForm, OtherMessages) {
  // A message without fields prints its bare name. A oneof member prints as Some(Member(Type { ...
  // })), and an unset command or oneof prints None.
  expect_forms({
      {"message without fields", debug_form(HealthCheckRequest{}), "HealthCheckRequest"},
      {"health response", debug_form(HealthCheckResponse{"1.0", true}),
       "HealthCheckResponse { version: \"1.0\", healthy: true }"},
      {"accept request", debug_form(AcceptNotificationRequest{"abc"}),
       "AcceptNotificationRequest { notification_id: \"abc\" }"},
      {"command item without command", debug_form(WatchCommandsResponse{}),
       "WatchCommandsResponse { command: None }"},
      {"command with an empty oneof", debug_form(WatchCommandsResponse{Command{}}),
       "WatchCommandsResponse { command: Some(Command { command: None }) }"},
      {"branding command", debug_form(WatchCommandsResponse{Command{CommandSetBrandingMessage{"b"}}}),
       "WatchCommandsResponse { command: Some(Command { command: "
       "Some(SetBrandingMessage(CommandSetBrandingMessage "
       "{ branding_message: \"b\" })) }) }"},
  });
}

TEST(DebugForm, TextEscapesWhatTheReaderCouldNotSee) {
  // Wraps append_debug_text, which writes the surrounding double quotes as well as the escaped
  // body.
  const auto quoted = [](std::string_view text) {
    std::string out;
    append_debug_text(out, text);
    return out;
  };
  expect_forms({
      {"plain", quoted("abc 'x'"), "\"abc 'x'\""},
      {"quote and backslash", quoted("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {"named controls", quoted(std::string("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\""},
      {"other controls", quoted("\x1B\x7F"), "\"\\u{1b}\\u{7f}\""},
      {"visible non-ASCII as UTF-8", quoted("caf\xC3\xA9 \xF0\x9F\x98\x80"),
       "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"invisible and separator characters", quoted("\xE2\x80\x8B\xE2\x80\xA8\xE2\x80\xAE"),
       "\"\\u{200b}\\u{2028}\\u{202e}\""},
      {"bytes that are not UTF-8", quoted("a\xFF\xC3"), "\"a\\xFF\\xC3\""},
  });
}

}  // namespace
}  // namespace corvane::agent::v1
