// libFuzzer target for the agent.v1 decoder. The first byte picks the message
// the rest is decoded as, so one corpus covers every message the agent sends.
// Besides crashes and sanitizer reports it checks that a decoded message holds
// only UTF-8 text and that its debug form can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "connection/codec/debug_form.h"
#include "connection/codec/decoder.h"
#include "base/utf8.h"

namespace {

using namespace corvane::agent::v1;

void require(bool condition) {
  if (!condition) std::abort();
}

void require_utf8(const std::string& text) {
  require(corvane::is_valid_utf8(text));
}

void require_utf8(const std::optional<std::string>& text) {
  if (text) require_utf8(*text);
}

void check(const HealthCheckResponse& message) {
  require_utf8(message.version);
}

void check(const AcceptNotificationResponse&) {}

void check(const WatchNotificationsResponse& message) {
  for (const auto& notification : message.notifications) {
    require_utf8(notification.id);
    require_utf8(notification.policy_id);
    require_utf8(notification.custom_message);
    require_utf8(notification.branding_text);
  }
}

void check(const WatchCommandsResponse& message) {
  if (!message.command) return;
  if (const auto* member = std::get_if<CommandSetBrandingMessage>(&message.command->command)) {
    require_utf8(member->branding_message);
  }
}

template <class Message>
void decode_and_check(std::span<const std::uint8_t> body) {
  const auto result = decode<Message>(body);
  if (!result.ok()) {
    require(result.error().text().starts_with("failed to decode Protobuf message: "));
    return;
  }
  check(*result);
  require(!debug_form(*result).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      decode_and_check<HealthCheckResponse>(body);
      break;
    case 1:
      decode_and_check<AcceptNotificationResponse>(body);
      break;
    case 2:
      decode_and_check<WatchNotificationsResponse>(body);
      break;
    default:
      decode_and_check<WatchCommandsResponse>(body);
      break;
  }
  return 0;
}
