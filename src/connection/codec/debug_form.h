#pragma once

#include <string>
#include <vector>

#include "connection/codec/messages.h"

namespace corvane::agent::v1 {

// The debug form of each message, as it reaches the log:
// `Notification { id: "n1", r#type: Reboot, policy_id: None, ... }`.
// Enumeration fields print the value's name, or the bare number when the
// enumeration does not name it.
std::string debug_form(const Timestamp& message);
std::string debug_form(const Notification& message);
std::string debug_form(const std::vector<Notification>& messages);
std::string debug_form(const HealthCheckRequest& message);
std::string debug_form(const HealthCheckResponse& message);
std::string debug_form(const AcceptNotificationRequest& message);
std::string debug_form(const AcceptNotificationResponse& message);
std::string debug_form(const WatchNotificationsRequest& message);
std::string debug_form(const WatchNotificationsResponse& message);
std::string debug_form(const WatchCommandsRequest& message);
std::string debug_form(const CommandSetBrandingMessage& message);
std::string debug_form(const Command& message);
std::string debug_form(const WatchCommandsResponse& message);

}  // namespace corvane::agent::v1
