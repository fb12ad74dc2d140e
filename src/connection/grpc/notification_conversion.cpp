/*
 * Turns the agent's notification messages into the page's records one at a time; a list converts
 * only if every entry does.
 */
#include "connection/grpc/notification_conversion.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace corvane::link {

namespace {

using agent::v1::NotificationType;

Result<NotificationTitle> title_of(std::int32_t type) {
  // A number outside 0..3 matches no case and falls out of the switch to the error: 7 gives
  // "unknown enumeration value 7".
  switch (static_cast<NotificationType>(type)) {
    case NotificationType::PatchPolicy:
      return NotificationTitle::InstallUpdates;
    case NotificationType::Unspecified:
    case NotificationType::Reboot:
    case NotificationType::BrandingUpdate:
      return NotificationTitle::RestartRequired;
  }
  return Error(fmt::format("unknown enumeration value {}", type));
}

NotificationStatus status_of(std::int32_t status) {
  // Numbers 0..4 are cast straight across to the page's NotificationStatus; anything else, such as
  // -1 or 5, becomes Failed.
  if (status < 0 || status > 4) return NotificationStatus::Failed;
  return static_cast<NotificationStatus>(status);
}

std::optional<std::int64_t> seconds_of(const std::optional<agent::v1::Timestamp>& timestamp) {
  if (!timestamp) return std::nullopt;
  // Nanoseconds are dropped: {12, 900000000} becomes 12.
  return timestamp->seconds;
}

}  // namespace

Result<Notification> to_ui_notification(const agent::v1::Notification& notification) {
  auto title = title_of(notification.type);
  if (!title) return std::move(title).error();
  // deadline_at comes before last_reminded_at here, which is not their order in the message.
  return Notification{notification.id,
                      *title,
                      status_of(notification.status),
                      seconds_of(notification.created_at),
                      seconds_of(notification.deadline_at),
                      seconds_of(notification.last_reminded_at),
                      notification.custom_message,
                      notification.branding_text};
}

Result<std::vector<Notification>> to_ui_notifications(
    const std::vector<agent::v1::Notification>& notifications) {
  std::vector<Notification> converted;
  converted.reserve(notifications.size());
  for (const auto& notification : notifications) {
    auto record = to_ui_notification(notification);
    // The first failure throws away everything converted so far.
    if (!record) return std::move(record).error();
    converted.push_back(std::move(*record));
  }
  return converted;
}

}  // namespace corvane::link
