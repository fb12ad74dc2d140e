/*
 * Builds protobuf bodies for tests. One is a one-notification WatchNotificationsResponse with
 * times set relative to a given moment. The other grows a serialised message to a target size by
 * appending an unknown length-delimited field, whose length comes from a local varint encoder.
 */
#include "agent/sample_notification.h"

#include "agent/v1/tessary.pb.h"

namespace corvane::testing {

std::string sample_notifications_body(std::chrono::system_clock::time_point now,
                                      std::string_view custom_message) {
  using std::chrono::hours;
  // Timestamps keep whole seconds only; the sub-second part of `now` is dropped.
  const auto seconds = [](std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  };
  agent::v1::WatchNotificationsResponse response;
  auto* notification = response.add_notifications();
  notification->set_id("sample-reboot-1");
  notification->set_type(agent::v1::NOTIFICATION_TYPE_REBOOT);
  notification->set_status(agent::v1::NOTIFICATION_STATUS_PENDING);
  notification->mutable_created_at()->set_seconds(seconds(now - hours(2)));
  notification->mutable_last_reminded_at()->set_seconds(seconds(now - hours(1)));
  notification->mutable_deadline_at()->set_seconds(seconds(now + hours(24)));
  if (!custom_message.empty()) notification->set_custom_message(std::string(custom_message));
  return response.SerializeAsString();
}

namespace {

// Base-128 varint as protobuf lays it out: seven bits per byte, low bits first, high bit set on
// every byte but the last, so 300 becomes 0xAC 0x02.
std::string varint(std::size_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>((value & 0x7f) | 0x80);
  bytes += static_cast<char>(value);
  return bytes;
}

}  // namespace

std::string padded_to(std::string body, std::size_t length) {
  constexpr char kField15Bytes = '\x7a';
  if (body.size() + 2 > length) return body;
  // The length prefix shrinks with the padding, so the first fit is exact
  // but where the prefix loses a byte.
  for (std::size_t padding = length - body.size() - 2;; --padding) {
    const auto prefix = varint(padding);
    if (body.size() + 1 + prefix.size() + padding <= length) {
      return body + kField15Bytes + prefix + std::string(padding, 'p');
    }
  }
}

}  // namespace corvane::testing
