/*
 * Drives decode<Message> with hand-built protobuf wire bytes, checking each result against either
 * an expected message or the exact error text. Cases cover the notification and command stream
 * items, the health check reply and the fieldless accept reply. They include unknown fields,
 * repeated and merged fields, enumeration numbers outside the named values, integer truncation,
 * length and nesting bounds, and malformed keys and varints. Error texts follow a fixed prefix
 * with the failing field path, innermost field first, each step joined by ": ", then the reason. A
 * last test checks is_valid_utf8, the rule that string fields must pass.
 */
#include "connection/codec/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "base/utf8.h"
#include "wire_bytes.h"

namespace corvane::agent::v1 {
namespace {

// Every decode failure starts with this text; a case's expected error is this prefix plus the
// field path and the reason.
const std::string kPrefix = "failed to decode Protobuf message: ";

// A case pairs a name for SCOPED_TRACE and the input bytes with either the message decoding must
// produce or the full error it must fail with.
template <class Message>
struct DecodeCase {
  std::string name;
  Bytes bytes;
  std::variant<Message, std::string> expected;  // the value, or the full error text
};

template <class Message>
void expect_decoding(const std::vector<DecodeCase<Message>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decode<Message>(c.bytes);
    // The variant's alternative picks the check: a Message means decoding must succeed and compare
    // equal, and a string means it must fail with exactly that text.
    if (const auto* expected = std::get_if<Message>(&c.expected)) {
      // The streamed error text is evaluated only when the assertion fails, that is when result
      // holds an error, so error() is never read from a success.
      ASSERT_TRUE(result.ok()) << result.error().text();
      EXPECT_EQ(*result, *expected);
    } else {
      // Likewise, debug_form(*result) runs only when decoding succeeded unexpectedly, printing
      // what came out.
      ASSERT_FALSE(result.ok()) << debug_form(*result);
      EXPECT_EQ(result.error().text(), std::get<std::string>(c.expected));
    }
  }
}

// Builds the expected form of a notification that carried only an id; every other field keeps its
// default.
Notification notification_with_id(std::string id) {
  Notification notification;
  notification.id = std::move(id);
  return notification;
}

// A WatchNotificationsResponse holding `notification` as its one element.
Bytes in_item(const Bytes& notification) {
  // 0x12 is the key (2 << 3) | 2, meaning field 2 and length-delimited, the field the error texts
  // call WatchNotificationsResponse.notifications.
  return delimited(0x12, notification);
}

// A negative int32 is written sign-extended to 64 bits, which uses all ten varint bytes; decoding
// must bring it back as -1.
const Bytes kTenByteMinusOne = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};

TEST(Decoder, NotificationStreamItems) {
  Notification unknown_numbers;
  // Type 7 and status 99 (0x63 in the case bytes) fall outside the named values, and decoding must
  // keep them as they arrived.
  unknown_numbers.type = 7;
  unknown_numbers.status = 99;
  Notification negative_status;
  // -2 arrives as a ten-byte varint and must come back negative, not as a large unsigned number.
  negative_status.status = -2;
  Notification merged_times;
  // Expected from three created_at occurrences carrying seconds 5, then nanos 7, then seconds 9.
  // Occurrences merge field by field, so seconds 9 replaces 5 while nanos 7 stays.
  merged_times.created_at = Timestamp{9, 7};
  Notification empty_policy;
  // An empty string sent for policy_id still counts as present, so the field holds "" rather than
  // staying unset.
  empty_policy.policy_id = "";
  // These unknown fields are placed both before and after id, so each skip must stop exactly at
  // its field's end; the group entry also needs its matching end tag found.
  const Bytes every_unknown_wire_type = cat({
      {0x78, 0x01},                    // field 15, varint
      {0x79, 1, 2, 3, 4, 5, 6, 7, 8},  // field 15, 64-bit
      {0x7A, 0x02, 0xFF, 0xFE},        // field 15, length-delimited, not text
      {0x7B, 0x08, 0x01, 0x7C},        // field 15, group holding a field
      {0x7D, 1, 2, 3, 4},              // field 15, 32-bit
      {0xF8, 0x07, 0x01},              // field 127, two-byte key
  });

  // Each 0x12 0x00 pair is a notifications entry of length zero that decodes to a default
  // Notification, so only the list size is tested against kMaxNotificationsPerList.
  const auto empty_items = [](std::size_t count) {
    Bytes items;
    for (std::size_t i = 0; i < count; ++i) items.insert(items.end(), {0x12, 0x00});
    return items;
  };

  // A length past the buffer is a buffer underflow, while a nested field running past its
  // enclosing message is delimited length exceeded. Lengths of 2^64-1 and 2^32+1 must also give
  // underflow, so the bound check can neither wrap nor truncate. The nesting limit counts the
  // notification as a level: 100 groups pass at the top level but only 99 inside a notification. A
  // varint of eleven bytes, or one whose tenth byte is above 1, is invalid.
  expect_decoding<WatchNotificationsResponse>({
      {"absent notifications are an empty list", {}, WatchNotificationsResponse{}},
      {"a list may hold the bound's number of notifications", empty_items(kMaxNotificationsPerList),
       WatchNotificationsResponse{0, std::vector<Notification>(kMaxNotificationsPerList)}},
      {"one notification past the bound refuses the list", empty_items(kMaxNotificationsPerList + 1),
       kPrefix + "WatchNotificationsResponse.notifications: more than 10000 notifications in one list"},
      {"action is kept and changes nothing else", {0x08, 0x07}, WatchNotificationsResponse{7, {}}},
      {"negative action arrives as a ten-byte varint", cat({{0x08}, kTenByteMinusOne}),
       WatchNotificationsResponse{-1, {}}},
      {"int32 takes the low 32 bits", cat({{0x08}, varint((std::uint64_t{1} << 32) + 5)}),
       WatchNotificationsResponse{5, {}}},
      {"enumeration numbers outside the tables are kept", in_item({0x10, 0x07, 0x38, 0x63}),
       WatchNotificationsResponse{0, {unknown_numbers}}},
      {"negative enumeration number is kept", in_item(cat({{0x38}, varint(std::uint64_t(-2))})),
       WatchNotificationsResponse{0, {negative_status}}},
      {"unknown fields of every wire type are skipped",
       in_item(cat({every_unknown_wire_type, delimited(0x0A, text("n1")), every_unknown_wire_type})),
       WatchNotificationsResponse{0, {notification_with_id("n1")}}},
      {"each occurrence of notifications appends",
       cat({in_item(delimited(0x0A, text("a"))), {0x08, 0x01}, in_item(delimited(0x0A, text("b")))}),
       WatchNotificationsResponse{1, {notification_with_id("a"), notification_with_id("b")}}},
      {"the last occurrence of a string wins",
       in_item(cat({delimited(0x0A, text("first")), delimited(0x0A, text("last"))})),
       WatchNotificationsResponse{0, {notification_with_id("last")}}},
      {"a timestamp that occurs again is merged",
       in_item(cat(
           {delimited(0x22, {0x08, 0x05}), delimited(0x22, {0x10, 0x07}), delimited(0x22, {0x08, 0x09})})),
       WatchNotificationsResponse{0, {merged_times}}},
      {"an empty optional string is present", in_item({0x1A, 0x00}),
       WatchNotificationsResponse{0, {empty_policy}}},
      {"100 nested groups at the top level are skipped", nested_groups(100, 3), WatchNotificationsResponse{}},
      {"99 nested groups inside a notification are skipped", in_item(nested_groups(99, 15)),
       WatchNotificationsResponse{0, {Notification{}}}},

      {"key above 32 bits", {0x80, 0x80, 0x80, 0x80, 0x10}, kPrefix + "invalid key value: 4294967296"},
      {"wire type 6", {0x0E}, kPrefix + "invalid wire type value: 6"},
      {"wire type 7", {0x0F}, kPrefix + "invalid wire type value: 7"},
      {"field number 0", {0x00, 0x00}, kPrefix + "invalid tag value: 0"},
      {"id sent as varint", in_item({0x08, 0x01}),
       kPrefix +
           "Notification.id: WatchNotificationsResponse.notifications: invalid wire type: Varint (expected "
           "LengthDelimited)"},
      {"notifications sent as varint",
       {0x10, 0x01},
       kPrefix +
           "WatchNotificationsResponse.notifications: invalid wire type: Varint (expected LengthDelimited)"},
      {"action sent as a group",
       {0x0B, 0x0C},
       kPrefix + "WatchNotificationsResponse.action: invalid wire type: StartGroup (expected Varint)"},
      {"type sent as 32-bit", in_item({0x15, 1, 2, 3, 4}),
       kPrefix +
           "Notification.r#type: WatchNotificationsResponse.notifications: invalid wire type: ThirtyTwoBit "
           "(expected Varint)"},
      {"timestamp seconds sent length-delimited", in_item(delimited(0x2A, {0x0A, 0x00})),
       kPrefix +
           "Timestamp.seconds: Notification.last_reminded_at: WatchNotificationsResponse.notifications: "
           "invalid wire type: LengthDelimited (expected Varint)"},
      {"end group that closes no group", {0x1C}, kPrefix + "unexpected end group tag"},
      {"end group of another field", {0x1B, 0x24}, kPrefix + "unexpected end group tag"},
      {"group still open at the end", {0x1B, 0x08, 0x01}, kPrefix + "invalid varint"},
      {"id that is not UTF-8", in_item({0x0A, 0x02, 0xC3, 0x28}),
       kPrefix +
           "Notification.id: WatchNotificationsResponse.notifications: invalid string value: data is not "
           "UTF-8 encoded"},
      {"custom message that is not UTF-8", in_item({0x42, 0x01, 0xFF}),
       kPrefix +
           "Notification.custom_message: WatchNotificationsResponse.notifications: invalid string value: "
           "data is not UTF-8 encoded"},
      {"message length past the buffer",
       {0x12, 0x05, 0x0A},
       kPrefix + "WatchNotificationsResponse.notifications: buffer underflow"},
      {"string length past the buffer", in_item({0x0A, 0x05, 0x61}),
       kPrefix + "Notification.id: WatchNotificationsResponse.notifications: buffer underflow"},
      {"largest 64-bit length is an underflow, never a wrap-around", cat({{0x12}, repeated(9, 0xFF), {0x01}}),
       kPrefix + "WatchNotificationsResponse.notifications: buffer underflow"},
      {"length just above 32 bits", cat({{0x12}, varint((std::uint64_t{1} << 32) + 1), {0x0A, 0x00}}),
       kPrefix + "WatchNotificationsResponse.notifications: buffer underflow"},
      {"unknown length-delimited field past the buffer",
       {0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       kPrefix + "buffer underflow"},
      {"unknown 32-bit field cut short", {0x1D, 0x01, 0x02}, kPrefix + "buffer underflow"},
      {"unknown 64-bit field cut short", {0x19, 0x01}, kPrefix + "buffer underflow"},
      {"field runs past its notification",
       {0x12, 0x02, 0x0A, 0x03, 0x61, 0x62, 0x63},
       kPrefix + "WatchNotificationsResponse.notifications: delimited length exceeded"},
      {"varint runs past its timestamp", in_item({0x22, 0x01, 0x08, 0x96, 0x01}),
       kPrefix +
           "Notification.created_at: WatchNotificationsResponse.notifications: delimited length exceeded"},
      {"key cut short", {0x80}, kPrefix + "invalid varint"},
      {"varint of eleven bytes", cat({{0x08}, repeated(10, 0xFF), {0x01}}),
       kPrefix + "WatchNotificationsResponse.action: invalid varint"},
      {"tenth varint byte above 1", cat({{0x08}, repeated(9, 0xFF), {0x02}}),
       kPrefix + "WatchNotificationsResponse.action: invalid varint"},
      {"101 nested groups at the top level", nested_groups(101, 3), kPrefix + "recursion limit reached"},
      {"100 nested groups inside a notification", in_item(nested_groups(100, 15)),
       kPrefix + "WatchNotificationsResponse.notifications: recursion limit reached"},
  });
}

// 0x10 is field 2 as a varint, healthy: any non-zero value decodes as true, such as 128 sent as
// 0x80 0x01. A later occurrence overrides an earlier one, so 1 followed by 0 reads false.
TEST(Decoder, HealthCheckResponses) {
  expect_decoding<HealthCheckResponse>({
      {"no fields", {}, HealthCheckResponse{"", false}},
      {"version and verdict", cat({delimited(0x0A, text("1.2.3")), {0x10, 0x01}}),
       HealthCheckResponse{"1.2.3", true}},
      {"any non-zero varint is true", {0x10, 0x80, 0x01}, HealthCheckResponse{"", true}},
      {"later false wins", {0x10, 0x01, 0x10, 0x00}, HealthCheckResponse{"", false}},
      {"healthy sent length-delimited",
       {0x12, 0x00},
       kPrefix + "HealthCheckResponse.healthy: invalid wire type: LengthDelimited (expected Varint)"},
  });
}

// AcceptNotificationResponse keeps no fields, so fields of every wire type are skipped. Skipping
// still checks lengths: 0x0A 0x02 with nothing after it fails as a buffer underflow, with no field
// path because no known field was involved.
TEST(Decoder, AcceptNotificationResponseSkipsEverything) {
  expect_decoding<AcceptNotificationResponse>({
      {"fields of every wire type",
       cat({delimited(0x0A, text("abc")), {0x10, 0x01, 0x1B, 0x1C, 0x25, 1, 2, 3, 4}}),
       AcceptNotificationResponse{}},
      {"skipped field still checked", {0x0A, 0x02}, kPrefix + "buffer underflow"},
  });
}

TEST(Decoder, CommandStreamItems) {
  // Builds the expected item: a command whose oneof holds a branding message with this text.
  const auto branding = [](std::string text) {
    return WatchCommandsResponse{Command{CommandSetBrandingMessage{std::move(text)}}};
  };
  const Bytes set_a = delimited(0x0A, delimited(0x0A, text("a")));  // a Command setting "a"
  // Repeated occurrences of command, or of its member, merge rather than replace. An empty member
  // after set_a keeps "a", while a member carrying "b" replaces it. Errors inside the member name
  // the path from the string up through Command.command to WatchCommandsResponse.command.
  expect_decoding<WatchCommandsResponse>({
      {"command absent", {}, WatchCommandsResponse{}},
      {"command with an empty oneof", {0x0A, 0x00}, WatchCommandsResponse{Command{}}},
      {"branding message", delimited(0x0A, set_a), branding("a")},
      {"second member occurrence merges, keeping what it does not carry",
       delimited(0x0A, cat({set_a, {0x0A, 0x00}})), branding("a")},
      {"second command occurrence merges", cat({delimited(0x0A, set_a), {0x0A, 0x00}}), branding("a")},
      {"second member occurrence replaces what it carries",
       delimited(0x0A, cat({set_a, delimited(0x0A, delimited(0x0A, text("b")))})), branding("b")},
      {"branding message that is not UTF-8", delimited(0x0A, delimited(0x0A, {0x0A, 0x01, 0x80})),
       kPrefix +
           "CommandSetBrandingMessage.branding_message: Command.command: WatchCommandsResponse.command: "
           "invalid string value: data is not UTF-8 encoded"},
      {"member sent as varint", delimited(0x0A, {0x08, 0x01}),
       kPrefix + "Command.command: WatchCommandsResponse.command: invalid wire type: Varint (expected "
                 "LengthDelimited)"},
  });
}

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedTextOnly) {
  // is_valid_utf8 must reject overlong encodings, surrogate code points, values above U+10FFFF,
  // sequences cut short, a continuation byte without a lead, and a five-byte lead; the empty
  // string is valid.
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ASCII", "abc", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong two-byte form", "\xC0\x80", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "\xE2\x82", false},
      {"lone continuation byte", "\x80", false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace corvane::agent::v1
