/*
 * Decodes Protobuf wire-format bodies into the agent message structs. decode runs merge_fields
 * over the whole body; merge_fields reads each key and dispatches to the merge_field
 * specialisation for the message, which reads the value with a typed helper or skips field numbers
 * it does not know. Nested messages recurse through merge_message over a length-bounded range,
 * with a nesting budget that drops by one per level. A failure returns up the same calls as a
 * DecodeError, gaining one message.field entry at each level through in_field.
 */
#include "connection/codec/decoder.h"

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "connection/codec/wire_reader.h"

namespace corvane::agent::v1 {
namespace {

// Adds the field that a failure passed through to its path.
DecodeFailure in_field(DecodeFailure failure, std::string_view message, std::string_view field) {
  // Pushing on the way out gives the innermost-first path: a bad seconds inside created_at records
  // Timestamp.seconds, then Notification.created_at.
  if (failure) failure->push(message, field);
  return failure;
}

DecodeFailure merge_varint(WireType type, WireReader& reader, std::uint64_t& value) {
  // The wire type is checked first, so a length-delimited value is never read as a varint.
  if (auto failure = expect_wire_type(WireType::Varint, type)) return failure;
  return reader.read_varint(value);
}

// An int32 (and an enumeration) takes the low 32 bits of the varint, so a
// negative number arrives sign-extended to ten bytes.
DecodeFailure merge_int32(WireType type, WireReader& reader, std::int32_t& value) {
  std::uint64_t raw = 0;
  if (auto failure = merge_varint(type, reader, raw)) return failure;
  // Taking the low 32 bits restores the sign: -1 arrives as ten bytes decoding to
  // 0xFFFFFFFFFFFFFFFF, keeps 0xFFFFFFFF and becomes -1.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  return std::nullopt;
}

DecodeFailure merge_int64(WireType type, WireReader& reader, std::int64_t& value) {
  std::uint64_t raw = 0;
  if (auto failure = merge_varint(type, reader, raw)) return failure;
  // Two's-complement reinterpretation: a raw value of 2^64 - 1 becomes -1.
  value = static_cast<std::int64_t>(raw);
  return std::nullopt;
}

DecodeFailure merge_bool(WireType type, WireReader& reader, bool& value) {
  std::uint64_t raw = 0;
  if (auto failure = merge_varint(type, reader, raw)) return failure;
  // Any nonzero varint counts as true, so 2 decodes as true.
  value = raw != 0;
  return std::nullopt;
}

DecodeFailure merge_string(WireType type, WireReader& reader, std::string& value) {
  if (auto failure = expect_wire_type(WireType::LengthDelimited, type)) return failure;
  std::string_view bytes;
  if (auto failure = reader.read_bytes(bytes)) return failure;
  // Validation comes before assign, so a failing field leaves the previous value untouched; a
  // valid later occurrence replaces an earlier one.
  if (!is_valid_utf8(bytes)) return DecodeError("invalid string value: data is not UTF-8 encoded");
  value.assign(bytes);
  return std::nullopt;
}

DecodeFailure merge_string(WireType type, WireReader& reader, std::optional<std::string>& value) {
  // Any occurrence makes the field present, so an empty string on the wire gives an empty string,
  // not nullopt.
  if (!value) value.emplace();
  return merge_string(type, reader, *value);
}

// Declared ahead because merge_fields and merge_message call it before its specialisations appear.
template <class Message>
DecodeFailure merge_field(Message& message, std::uint32_t field, WireType type, WireReader& reader,
                          NestingBudget budget);

// Reads fields until the reader is down to `stop_at` remaining bytes.
template <class Message>
DecodeFailure merge_fields(Message& message, WireReader& reader, std::size_t stop_at, NestingBudget budget) {
  // At the top level stop_at is 0, so fields are read until the body is used up.
  while (reader.remaining() > stop_at) {
    std::uint32_t field = 0;
    WireType type = WireType::Varint;
    if (auto failure = reader.read_key(field, type)) return failure;
    if (auto failure = merge_field(message, field, type, reader, budget)) return failure;
  }
  return std::nullopt;
}

// A message-typed field: a later occurrence merges into the value held.
template <class Message>
DecodeFailure merge_message(WireType type, WireReader& reader, Message& message, NestingBudget budget) {
  if (auto failure = expect_wire_type(WireType::LengthDelimited, type)) return failure;
  // The budget is checked before the length is read; each nested level receives one less, so
  // nesting deeper than kNestingBudget fails instead of recursing further.
  if (budget == 0) return DecodeError("recursion limit reached");
  std::size_t length = 0;
  if (auto failure = reader.read_length(length)) return failure;
  // With 20 bytes remaining and a length of 5, stop_at is 15, and inner fields are read until 15
  // bytes remain.
  const std::size_t stop_at = reader.remaining() - length;
  if (auto failure = merge_fields(message, reader, stop_at, budget - 1)) return failure;
  // If the last inner field reads past the boundary, remaining ends below stop_at and the message
  // fails rather than counting the outer message's bytes as its own.
  if (reader.remaining() != stop_at) return DecodeError("delimited length exceeded");
  return std::nullopt;
}

template <class Message>
DecodeFailure merge_message(WireType type, WireReader& reader, std::optional<Message>& message,
                            NestingBudget budget) {
  // The first occurrence creates the value; later occurrences merge into the same one.
  if (!message) message.emplace();
  return merge_message(type, reader, *message, budget);
}

template <>
DecodeFailure merge_field(Timestamp& message, std::uint32_t field, WireType type, WireReader& reader,
                          NestingBudget budget) {
  switch (field) {
    case 1:
      return in_field(merge_int64(type, reader, message.seconds), "Timestamp", "seconds");
    case 2:
      return in_field(merge_int32(type, reader, message.nanos), "Timestamp", "nanos");
    default:
      // Unrecognised field numbers go to skip_field with the current budget rather than being
      // reported as errors.
      return reader.skip_field(type, field, budget);
  }
}

template <>
DecodeFailure merge_field(Notification& message, std::uint32_t field, WireType type, WireReader& reader,
                          NestingBudget budget) {
  constexpr std::string_view kName = "Notification";
  switch (field) {
    case 1:
      return in_field(merge_string(type, reader, message.id), kName, "id");
    case 2:
      return in_field(merge_int32(type, reader, message.type), kName, "r#type");
    case 3:
      return in_field(merge_string(type, reader, message.policy_id), kName, "policy_id");
    case 4:
      return in_field(merge_message(type, reader, message.created_at, budget), kName, "created_at");
    case 5:
      return in_field(merge_message(type, reader, message.last_reminded_at, budget), kName,
                      "last_reminded_at");
    case 6:
      return in_field(merge_message(type, reader, message.deadline_at, budget), kName, "deadline_at");
    case 7:
      return in_field(merge_int32(type, reader, message.status), kName, "status");
    case 8:
      return in_field(merge_string(type, reader, message.custom_message), kName, "custom_message");
    case 9:
      return in_field(merge_string(type, reader, message.branding_text), kName, "branding_text");
    default:
      return reader.skip_field(type, field, budget);
  }
}

template <>
DecodeFailure merge_field(HealthCheckResponse& message, std::uint32_t field, WireType type,
                          WireReader& reader, NestingBudget budget) {
  switch (field) {
    case 1:
      return in_field(merge_string(type, reader, message.version), "HealthCheckResponse", "version");
    case 2:
      return in_field(merge_bool(type, reader, message.healthy), "HealthCheckResponse", "healthy");
    default:
      return reader.skip_field(type, field, budget);
  }
}

// This response has no fields of its own, so every field is passed to skip_field.
template <>
DecodeFailure merge_field(AcceptNotificationResponse&, std::uint32_t field, WireType type, WireReader& reader,
                          NestingBudget budget) {
  return reader.skip_field(type, field, budget);
}

template <>
DecodeFailure merge_field(WatchNotificationsResponse& message, std::uint32_t field, WireType type,
                          WireReader& reader, NestingBudget budget) {
  constexpr std::string_view kName = "WatchNotificationsResponse";
  switch (field) {
    case 1:
      return in_field(merge_int32(type, reader, message.action), kName, "action");
    case 2: {
      // Each occurrence is one more element, up to the bound, before decoding it.
      if (message.notifications.size() == kMaxNotificationsPerList) {
        // The limit appears in the error text as a number.
        const auto limit = std::to_string(kMaxNotificationsPerList);
        return in_field(DecodeError("more than " + limit + " notifications in one list"), kName,
                        "notifications");
      }
      // Each occurrence is decoded into a fresh Notification and appended only when it succeeds,
      // so repeated field 2 entries become separate list items rather than merging.
      Notification element;
      if (auto failure = merge_message(type, reader, element, budget)) {
        return in_field(std::move(failure), kName, "notifications");
      }
      message.notifications.push_back(std::move(element));
      return std::nullopt;
    }
    default:
      return reader.skip_field(type, field, budget);
  }
}

template <>
DecodeFailure merge_field(CommandSetBrandingMessage& message, std::uint32_t field, WireType type,
                          WireReader& reader, NestingBudget budget) {
  switch (field) {
    case 1:
      return in_field(merge_string(type, reader, message.branding_message), "CommandSetBrandingMessage",
                      "branding_message");
    default:
      return reader.skip_field(type, field, budget);
  }
}

template <>
DecodeFailure merge_field(Command& message, std::uint32_t field, WireType type, WireReader& reader,
                          NestingBudget budget) {
  switch (field) {
    case 1: {
      // A second occurrence of the member merges into the one already held.
      auto* member = std::get_if<CommandSetBrandingMessage>(&message.command);
      // When the variant holds some other alternative, emplace starts the branding member from a
      // default value before merging.
      if (member == nullptr) member = &message.command.emplace<CommandSetBrandingMessage>();
      return in_field(merge_message(type, reader, *member, budget), "Command", "command");
    }
    default:
      return reader.skip_field(type, field, budget);
  }
}

template <>
DecodeFailure merge_field(WatchCommandsResponse& message, std::uint32_t field, WireType type,
                          WireReader& reader, NestingBudget budget) {
  switch (field) {
    case 1:
      return in_field(merge_message(type, reader, message.command, budget), "WatchCommandsResponse",
                      "command");
    default:
      return reader.skip_field(type, field, budget);
  }
}

}  // namespace

template <class Message>
Result<Message> decode(std::span<const std::uint8_t> body) {
  Message message;
  WireReader reader(body);
  // Starting with stop_at 0 reads the whole body; an empty body yields a default-constructed
  // message, and a failure is turned into an Error carrying the full path text.
  if (auto failure = merge_fields(message, reader, 0, kNestingBudget)) return failure->to_error();
  return message;
}

// The template is defined only in this file, so these instantiations are the only types decode can
// be linked for.
template Result<Timestamp> decode(std::span<const std::uint8_t>);
template Result<Notification> decode(std::span<const std::uint8_t>);
template Result<HealthCheckResponse> decode(std::span<const std::uint8_t>);
template Result<AcceptNotificationResponse> decode(std::span<const std::uint8_t>);
template Result<WatchNotificationsResponse> decode(std::span<const std::uint8_t>);
template Result<CommandSetBrandingMessage> decode(std::span<const std::uint8_t>);
template Result<Command> decode(std::span<const std::uint8_t>);
template Result<WatchCommandsResponse> decode(std::span<const std::uint8_t>);

}  // namespace corvane::agent::v1
