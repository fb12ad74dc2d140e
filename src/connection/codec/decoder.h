#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "connection/codec/messages.h"

namespace corvane::agent::v1 {

// Decodes one message body as the agent sends it. The error's text is the
// codec's full description ("failed to decode Protobuf message: ..."), which
// a gRPC call reports as an Internal status.
//
// Defined for HealthCheckResponse, AcceptNotificationResponse,
// WatchNotificationsResponse and WatchCommandsResponse, and for the messages
// nested in them (Notification, Timestamp, Command, CommandSetBrandingMessage).
template <class Message>
Result<Message> decode(std::span<const std::uint8_t> body);

}  // namespace corvane::agent::v1
