/*
 * Checks how agent notifications become page notifications: the type picks the title, an unknown
 * type is an error naming its number, status numbers outside the known ones become Failed,
 * timestamps keep whole seconds, and a list fails at its first bad entry.
 */
#include "connection/grpc/notification_conversion.h"

#include <gtest/gtest.h>

namespace corvane::link {
namespace {

using agent::v1::Timestamp;

// Fixed id "n1"; every other field keeps its default.
agent::v1::Notification with_type_and_status(std::int32_t type, std::int32_t status) {
  agent::v1::Notification notification;
  notification.id = "n1";
  notification.type = type;
  notification.status = status;
  return notification;
}

struct TitleCase {
  std::int32_t type;
  NotificationTitle title;
};

TEST(NotificationConversion, TitleFollowsTheType) {
  // Types 0, 1 and 3 all give RestartRequired; only 2 gives InstallUpdates.
  const TitleCase cases[] = {
      {0, NotificationTitle::RestartRequired},
      {1, NotificationTitle::RestartRequired},
      {2, NotificationTitle::InstallUpdates},
      {3, NotificationTitle::RestartRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto converted = to_ui_notification(with_type_and_status(c.type, 1));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->title, c.title);
  }
}

TEST(NotificationConversion, UnknownTypeIsAnError) {
  // 4 is the first number past the known types; -1 and 1000 check both sides.
  for (const std::int32_t type : {4, -1, 1000}) {
    SCOPED_TRACE(type);
    auto converted = to_ui_notification(with_type_and_status(type, 1));
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().text(), "unknown enumeration value " + std::to_string(type));
  }
}

struct StatusCase {
  std::int32_t number;
  NotificationStatus status;
};

TEST(NotificationConversion, StatusOutsideTheKnownRangeBecomesFailed) {
  // 3 is Failed by its own number, while 5 and -1 fall outside and become Failed too.
  const StatusCase cases[] = {
      {0, NotificationStatus::Unspecified}, {1, NotificationStatus::Pending},
      {2, NotificationStatus::InProgress},  {3, NotificationStatus::Failed},
      {4, NotificationStatus::Awaiting},    {5, NotificationStatus::Failed},
      {-1, NotificationStatus::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto converted = to_ui_notification(with_type_and_status(1, c.number));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->status, c.status);
  }
}

TEST(NotificationConversion, KeepsWholeSecondsAndTexts) {
  auto source = with_type_and_status(2, 1);
  source.policy_id = "policy";
  // Nanoseconds are dropped, not rounded: 12 s 999999999 ns stays 12, and -5 s 500 ns stays -5.
  source.created_at = Timestamp{12, 999999999};
  source.last_reminded_at = Timestamp{-5, 500};
  source.custom_message = "Please restart";
  // An empty branding text stays "" in the result rather than becoming absent.
  source.branding_text = "";
  auto converted = to_ui_notification(source);
  ASSERT_TRUE(converted);
  EXPECT_EQ(*converted, (Notification{"n1", NotificationTitle::InstallUpdates, NotificationStatus::Pending,
                                      12, std::nullopt, -5, "Please restart", ""}));
}

TEST(NotificationConversion, ListFailsAtTheFirstUnknownType) {
  // The second entry, type 4, stops the conversion, so the type 9 after it is never reported.
  auto converted = to_ui_notifications(
      {with_type_and_status(1, 1), with_type_and_status(4, 1), with_type_and_status(9, 1)});
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().text(), "unknown enumeration value 4");
  auto empty = to_ui_notifications({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace corvane::link
