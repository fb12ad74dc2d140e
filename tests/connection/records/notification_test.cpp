/*
 * Checks the outward forms of Notification: its JSON through nlohmann::ordered_json, the names its
 * two enumerations take, and the debug_form text of single records and lists. bare() and full()
 * build the minimal and the fully filled records the cases share. The expected strings fix key
 * order, null or None for absent optionals, escaping, and replacement of bytes that are not UTF-8.
 */
#include "connection/records/notification.h"

#include <gtest/gtest.h>

#include <limits>

#include "connection/records/json_text.h"
#include "connection/records/notification_debug_form.h"
#include "connection/records/notification_json.h"

namespace corvane {
namespace {

// Sets only id, title and status; the expected output shows every other field as absent.
Notification bare() {
  Notification notification;
  notification.id = "n1";
  notification.title = NotificationTitle::RestartRequired;
  notification.status = NotificationStatus::Pending;
  return notification;
}

// Every optional present, with times whose order tells the three fields apart.
Notification full() {
  Notification notification = bare();
  notification.title = NotificationTitle::InstallUpdates;
  notification.status = NotificationStatus::InProgress;
  notification.created_at = 1;
  notification.deadline_at = 2;
  notification.last_reminded_at = 3;
  notification.custom_message = "Please restart";
  notification.branding_text = "Velmora IT";
  return notification;
}

// name goes into SCOPED_TRACE so a failing case is named in the report.
struct JsonCase {
  std::string name;
  std::vector<Notification> list;
  std::string expected;
};

TEST(NotificationJson, ListsEveryKeyInOrder) {
  Notification extremes = bare();
  // A negative time and the int64 extremes show that times are written in full, with no clipping
  // or rounding.
  extremes.created_at = -86'400;
  extremes.deadline_at = std::numeric_limits<std::int64_t>::max();
  extremes.last_reminded_at = std::numeric_limits<std::int64_t>::min();
  Notification escaped = bare();
  // A quote, a newline, a backslash and a control byte, which must all be escaped, next to valid
  // UTF-8 bytes that must come out unchanged.
  escaped.id = "a\"b\nc\\d\x01 caf\xC3\xA9";
  Notification not_utf8 = bare();
  // A byte that is not valid UTF-8; the expected output has the replacement character in its place
  // rather than an exception.
  not_utf8.custom_message = "bad \xFF";

  const JsonCase cases[] = {
      {"empty list", {}, "[]"},
      {"absent values are null",
       {bare()},
       R"([{"id":"n1","title":"RestartRequired","status":"Pending","created_at":null,"deadline_at":null,)"
       R"("last_reminded_at":null,"custom_message":null,"branding_text":null}])"},
      {"present values, times in created, deadline, last-reminded order",
       {full()},
       R"([{"id":"n1","title":"InstallUpdates","status":"InProgress","created_at":1,"deadline_at":2,)"
       R"("last_reminded_at":3,"custom_message":"Please restart","branding_text":"Velmora IT"}])"},
      {"negative and extreme times in full",
       {extremes},
       R"([{"id":"n1","title":"RestartRequired","status":"Pending","created_at":-86400,)"
       R"("deadline_at":9223372036854775807,"last_reminded_at":-9223372036854775808,"custom_message":null,)"
       R"("branding_text":null}])"},
      {"escaped text, UTF-8 kept",
       {escaped},
       R"([{"id":"a\"b\nc\\d\u0001 caf)"
       "\xC3\xA9"
       R"(","title":"RestartRequired","status":"Pending","created_at":null,"deadline_at":null,)"
       R"("last_reminded_at":null,"custom_message":null,"branding_text":null}])"},
      {"bytes that are not UTF-8 are replaced, not fatal",
       {not_utf8},
       R"([{"id":"n1","title":"RestartRequired","status":"Pending","created_at":null,"deadline_at":null,)"
       R"("last_reminded_at":null,"custom_message":"bad )"
       "\xEF\xBF\xBD"
       R"(","branding_text":null}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ordered_json keeps keys in the order the converter inserted them, so comparing strings
    // checks the key order too.
    EXPECT_EQ(compact_json(nlohmann::ordered_json(c.list)), c.expected);
  }
}

TEST(NotificationJson, EnumerationsAsMemberNames) {
  const std::pair<NotificationTitle, std::string_view> titles[] = {
      {NotificationTitle::NoUpdates, "NoUpdates"},
      {NotificationTitle::RestartRequired, "RestartRequired"},
      {NotificationTitle::RestartInitiated, "RestartInitiated"},
      {NotificationTitle::InstallUpdates, "InstallUpdates"},
      {NotificationTitle::InstallStarted, "InstallStarted"},
      {NotificationTitle::SomethingFailed, "SomethingFailed"},
  };
  for (const auto& [title, name] : titles) {
    Notification notification = bare();
    notification.title = title;
    // Each title is written as its enumerator's name in a JSON string, not as a number.
    EXPECT_EQ(nlohmann::ordered_json(notification)["title"], name);
  }
  const std::pair<NotificationStatus, std::string_view> statuses[] = {
      {NotificationStatus::Unspecified, "Unspecified"}, {NotificationStatus::Pending, "Pending"},
      {NotificationStatus::InProgress, "InProgress"},   {NotificationStatus::Failed, "Failed"},
      {NotificationStatus::Awaiting, "Awaiting"},
  };
  for (const auto& [status, name] : statuses) {
    Notification notification = bare();
    notification.status = status;
    EXPECT_EQ(nlohmann::ordered_json(notification)["status"], name);
  }
}

TEST(NotificationDebugForm, FieldsInRecordOrder) {
  Notification quoted = bare();
  quoted.custom_message = "say \"hi\"\n";
  // In the debug form, optionals show as None or Some(...), and strings are quoted and escaped.
  const std::string bare_form =
      "Notification { id: \"n1\", title: RestartRequired, status: Pending, created_at: None, deadline_at: "
      "None, "
      "last_reminded_at: None, custom_message: None, branding_text: None }";
  const std::pair<std::string, std::string> cases[] = {
      {debug_form(bare()), bare_form},
      {debug_form(full()),
       "Notification { id: \"n1\", title: InstallUpdates, status: InProgress, created_at: Some(1), "
       "deadline_at: "
       "Some(2), last_reminded_at: Some(3), custom_message: Some(\"Please restart\"), branding_text: "
       "Some(\"Velmora "
       "IT\") }"},
      {debug_form(quoted),
       "Notification { id: \"n1\", title: RestartRequired, status: Pending, created_at: None, deadline_at: "
       "None, "
       "last_reminded_at: None, custom_message: Some(\"say \\\"hi\\\"\\n\"), branding_text: None }"},
      {debug_form(std::vector<Notification>{bare(), bare()}), "[" + bare_form + ", " + bare_form + "]"},
      {debug_form(std::vector<Notification>{}), "[]"},
  };
  for (const auto& [form, expected] : cases) EXPECT_EQ(form, expected);
}

}  // namespace
}  // namespace corvane
