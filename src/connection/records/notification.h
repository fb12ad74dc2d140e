#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Which view the page shows for a notification; the names are the page's view names.
enum class NotificationTitle {
  NoUpdates,
  RestartRequired,
  RestartInitiated,
  InstallUpdates,
  InstallStarted,
  SomethingFailed
};

// Members in the order of the agent's status numbers 0 to 4.
enum class NotificationStatus { Unspecified, Pending, InProgress, Failed, Awaiting };

std::string_view name_of(NotificationTitle title);
std::string_view name_of(NotificationStatus status);

// One notification as the page sees it. Times are whole seconds since the Unix epoch.
struct Notification {
  std::string id;
  NotificationTitle title = NotificationTitle::NoUpdates;
  NotificationStatus status = NotificationStatus::Unspecified;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> deadline_at;
  std::optional<std::int64_t> last_reminded_at;
  std::optional<std::string> custom_message;
  std::optional<std::string> branding_text;
  friend bool operator==(const Notification&, const Notification&) = default;
};

}  // namespace corvane
