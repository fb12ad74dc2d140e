/*
 * Writes request bodies in Protobuf wire format. Only AcceptNotificationRequest has a field to
 * write; the other requests encode to empty bodies.
 */
#include "connection/codec/encoder.h"

#include <string_view>

namespace corvane::agent::v1 {
namespace {

constexpr std::uint8_t kLengthDelimited = 2;

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Base-128 varint, low seven bits first with the top bit marking that more follow: 300 becomes
  // 0xAC 0x02.
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void append_string_field(std::vector<std::uint8_t>& out, std::uint32_t field, std::string_view value) {
  // An empty string is the proto3 default, so the field is omitted entirely.
  if (value.empty()) return;
  // The key is the field number shifted left by three, or-ed with wire type 2: field 1 gives 0x0A.
  append_varint(out, std::uint64_t{field} << 3 | kLengthDelimited);
  append_varint(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

std::vector<std::uint8_t> encode(const HealthCheckRequest&) {
  return {};
}

std::vector<std::uint8_t> encode(const AcceptNotificationRequest& request) {
  std::vector<std::uint8_t> body;
  append_string_field(body, 1, request.notification_id);
  return body;
}

std::vector<std::uint8_t> encode(const WatchNotificationsRequest&) {
  return {};
}

std::vector<std::uint8_t> encode(const WatchCommandsRequest&) {
  return {};
}

}  // namespace corvane::agent::v1
