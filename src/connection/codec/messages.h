#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The agent.v1 messages as corvane-ui holds them (proto/agent/v1/tessary.proto).
// Enumeration fields keep the raw signed number from the wire: a value that
// the enumeration does not name is still a valid message, and its meaning is
// decided where it is used.
namespace corvane::agent::v1 {

// google.protobuf.Timestamp, as published: never normalised.
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Numbers of agent.v1.NotificationType.
enum class NotificationType : std::int32_t {
  Unspecified = 0,
  Reboot = 1,
  PatchPolicy = 2,
  BrandingUpdate = 3
};

// Numbers of agent.v1.NotificationStatus.
enum class NotificationStatus : std::int32_t {
  Unspecified = 0,
  Pending = 1,
  InProgress = 2,
  Failed = 3,
  Awaiting = 4
};

struct Notification {
  std::string id;
  std::int32_t type = 0;  // NotificationType
  std::optional<std::string> policy_id;
  std::optional<Timestamp> created_at;
  std::optional<Timestamp> last_reminded_at;
  std::optional<Timestamp> deadline_at;
  std::int32_t status = 0;  // NotificationStatus
  std::optional<std::string> custom_message;
  std::optional<std::string> branding_text;
  friend bool operator==(const Notification&, const Notification&) = default;
};

struct HealthCheckRequest {
  friend bool operator==(const HealthCheckRequest&, const HealthCheckRequest&) = default;
};

struct HealthCheckResponse {
  std::string version;
  bool healthy = false;
  friend bool operator==(const HealthCheckResponse&, const HealthCheckResponse&) = default;
};

struct AcceptNotificationRequest {
  std::string notification_id;
  friend bool operator==(const AcceptNotificationRequest&, const AcceptNotificationRequest&) = default;
};

struct AcceptNotificationResponse {
  friend bool operator==(const AcceptNotificationResponse&, const AcceptNotificationResponse&) = default;
};

struct WatchNotificationsRequest {
  friend bool operator==(const WatchNotificationsRequest&, const WatchNotificationsRequest&) = default;
};

// A list of more notifications is refused while it is decoded. Within the
// 4 MiB receive limit a list could hold 600,000 tiny ones, hundreds of
// megabytes on their way to the page; no agent's list comes near this bound,
// and a list at it stays cheap the whole way.
inline constexpr std::size_t kMaxNotificationsPerList = 10000;

struct WatchNotificationsResponse {
  std::int32_t action = 0;  // kept, never acted on
  std::vector<Notification> notifications;
  friend bool operator==(const WatchNotificationsResponse&, const WatchNotificationsResponse&) = default;
};

struct WatchCommandsRequest {
  friend bool operator==(const WatchCommandsRequest&, const WatchCommandsRequest&) = default;
};

struct CommandSetBrandingMessage {
  std::string branding_message;
  friend bool operator==(const CommandSetBrandingMessage&, const CommandSetBrandingMessage&) = default;
};

struct Command {
  // The oneof `command`: empty, or its one member `set_branding_message`.
  std::variant<std::monostate, CommandSetBrandingMessage> command;
  friend bool operator==(const Command&, const Command&) = default;
};

struct WatchCommandsResponse {
  std::optional<Command> command;
  friend bool operator==(const WatchCommandsResponse&, const WatchCommandsResponse&) = default;
};

}  // namespace corvane::agent::v1
