// Checks the hand-written codec against libprotobuf's classes generated from
// the same proto/ definitions: what libprotobuf writes, ours reads the same
// way, and what ours writes, libprotobuf reads back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "agent/v1/tessary.pb.h"
#include "connection/codec/decoder.h"
#include "connection/codec/encoder.h"
#include "wire_bytes.h"

namespace corvane::agent::v1 {
namespace {

namespace reference = ::agent::v1;

// Converts libprotobuf objects into this codec's structs so that results compare with EXPECT_EQ.
// Presence comes as a separate flag because libprotobuf's getter for an absent message returns a
// default instance, which looks the same as one sent with zero fields.
std::optional<Timestamp> from_reference(bool present, const google::protobuf::Timestamp& timestamp) {
  if (!present) return std::nullopt;
  return Timestamp{timestamp.seconds(), timestamp.nanos()};
}

// id, type and status are plain fields copied as they are. Optional strings and timestamps are set
// only when libprotobuf reports them present, which keeps present-but-empty apart from absent.
Notification from_reference(const reference::Notification& in) {
  Notification out;
  out.id = in.id();
  // The generated enum converts to the int field, so numbers with no named value carry over
  // unchanged.
  out.type = in.type();
  if (in.has_policy_id()) out.policy_id = in.policy_id();
  out.created_at = from_reference(in.has_created_at(), in.created_at());
  out.last_reminded_at = from_reference(in.has_last_reminded_at(), in.last_reminded_at());
  out.deadline_at = from_reference(in.has_deadline_at(), in.deadline_at());
  out.status = in.status();
  if (in.has_custom_message()) out.custom_message = in.custom_message();
  if (in.has_branding_text()) out.branding_text = in.branding_text();
  return out;
}

WatchNotificationsResponse from_reference(const reference::WatchNotificationsResponse& in) {
  WatchNotificationsResponse out;
  out.action = in.action();
  for (const auto& notification : in.notifications())
    out.notifications.push_back(from_reference(notification));
  return out;
}

HealthCheckResponse from_reference(const reference::HealthCheckResponse& in) {
  return HealthCheckResponse{in.version(), in.healthy()};
}

// A missing command stays nullopt. A present command with no oneof member becomes an empty
// Command, the same value this codec decodes from {0x0A, 0x00}.
WatchCommandsResponse from_reference(const reference::WatchCommandsResponse& in) {
  WatchCommandsResponse out;
  if (!in.has_command()) return out;
  out.command.emplace();
  if (in.command().has_set_branding_message()) {
    out.command->command = CommandSetBrandingMessage{in.command().set_branding_message().branding_message()};
  }
  return out;
}

// SerializeAsString yields a byte string, which text turns into the Bytes that the codec and the
// helpers take.
Bytes serialized(const google::protobuf::Message& message) {
  return text(message.SerializeAsString());
}

// Decodes `bytes` with both codecs; libprotobuf's parse of concatenated
// messages merges them the way the wire format defines.
template <class Message, class Reference>
void expect_same_reading(const Bytes& bytes) {
  Reference expected;
  // ParseFromArray takes an int length, so the size is cast; the inputs here are small.
  ASSERT_TRUE(expected.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  const auto decoded = decode<Message>(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  EXPECT_EQ(*decoded, from_reference(expected));
}

// Fills every field with edge values: a non-ASCII id, negative seconds, int64 maximum seconds with
// nanos -1, and branding_text set to empty so that presence of an empty optional string is
// checked.
reference::Notification full_notification() {
  reference::Notification notification;
  notification.set_id("n-1 \xE2\x82\xAC");
  notification.set_type(reference::NOTIFICATION_TYPE_PATCH_POLICY);
  notification.set_policy_id("policy");
  notification.mutable_created_at()->set_seconds(1'700'000'000);
  notification.mutable_created_at()->set_nanos(999'999'999);
  notification.mutable_last_reminded_at()->set_seconds(-86'400);
  notification.mutable_deadline_at()->set_seconds(std::numeric_limits<std::int64_t>::max());
  notification.mutable_deadline_at()->set_nanos(-1);
  notification.set_status(reference::NOTIFICATION_STATUS_AWAITING);
  notification.set_custom_message("Restart \"now\"\nplease");
  notification.set_branding_text("");
  return notification;
}

TEST(LibprotobufCrosscheck, NotificationStreamItems) {
  reference::WatchNotificationsResponse full;
  full.set_action(-7);
  *full.add_notifications() = full_notification();
  full.add_notifications()->set_id("second");
  auto* unnamed = full.add_notifications();
  unnamed->set_type(static_cast<reference::NotificationType>(7));
  unnamed->set_status(static_cast<reference::NotificationStatus>(-99));
  // mutable_created_at alone marks the timestamp present with no fields set; it must decode as a
  // zero Timestamp, not None.
  unnamed->mutable_created_at();

  reference::WatchNotificationsResponse later;
  auto* changed = later.add_notifications();
  changed->set_id("third");
  changed->mutable_created_at()->set_nanos(5);

  SCOPED_TRACE(full.DebugString());
  expect_same_reading<WatchNotificationsResponse, reference::WatchNotificationsResponse>(serialized(full));
  expect_same_reading<WatchNotificationsResponse, reference::WatchNotificationsResponse>(
      serialized(reference::WatchNotificationsResponse{}));
  // Concatenating the two responses appends later's notification after full's three. Full's action
  // -7 stays, since later's default action is not written.
  expect_same_reading<WatchNotificationsResponse, reference::WatchNotificationsResponse>(
      cat({serialized(full), serialized(later)}));
}

TEST(LibprotobufCrosscheck, RepeatedFieldsOfANotificationMerge) {
  reference::Notification later;
  later.set_id("later");
  later.set_status(reference::NOTIFICATION_STATUS_FAILED);
  // full_notification's deadline has int64 maximum seconds and nanos -1; merging with this
  // deadline sets nanos to 3 and keeps those seconds.
  later.mutable_deadline_at()->set_nanos(3);
  later.set_custom_message("later message");
  // Both notifications' bytes inside one element: later scalars win, timestamps merge.
  const Bytes one_element = delimited(0x12, cat({serialized(full_notification()), serialized(later)}));
  expect_same_reading<WatchNotificationsResponse, reference::WatchNotificationsResponse>(one_element);
}

TEST(LibprotobufCrosscheck, HealthCheckResponses) {
  reference::HealthCheckResponse healthy;
  healthy.set_version("4.2.0-beta");
  healthy.set_healthy(true);
  reference::HealthCheckResponse unhealthy;
  unhealthy.set_version("4.2.1");
  expect_same_reading<HealthCheckResponse, reference::HealthCheckResponse>(serialized(healthy));
  expect_same_reading<HealthCheckResponse, reference::HealthCheckResponse>(serialized(unhealthy));
  // healthy false is the proto3 default and is not written, so the concatenation reads as version
  // 4.2.1 with healthy still true.
  expect_same_reading<HealthCheckResponse, reference::HealthCheckResponse>(
      cat({serialized(healthy), serialized(unhealthy)}));
}

TEST(LibprotobufCrosscheck, CommandStreamItems) {
  reference::WatchCommandsResponse branding;
  branding.mutable_command()->mutable_set_branding_message()->set_branding_message("Velmora IT");
  reference::WatchCommandsResponse empty_oneof;
  empty_oneof.mutable_command();
  reference::WatchCommandsResponse empty_branding;
  empty_branding.mutable_command()->mutable_set_branding_message();
  // The three items are a member with text, a command with no member, and a member with an empty
  // string, which libprotobuf writes as a present member with no fields.
  for (const auto* item : {&branding, &empty_oneof, &empty_branding}) {
    SCOPED_TRACE(item->DebugString());
    expect_same_reading<WatchCommandsResponse, reference::WatchCommandsResponse>(serialized(*item));
  }
  // The empty branding member merges into the first one without carrying a string, so the earlier
  // text survives.
  expect_same_reading<WatchCommandsResponse, reference::WatchCommandsResponse>(
      cat({serialized(branding), serialized(empty_branding)}));
}

TEST(LibprotobufCrosscheck, AcceptNotificationRequestBytes) {
  // 0x0A is field 1, length-delimited, followed by the length 3 and the bytes of abc. An empty id
  // is the proto3 default and writes nothing.
  EXPECT_EQ(encode(AcceptNotificationRequest{"abc"}), (Bytes{0x0A, 0x03, 0x61, 0x62, 0x63}));
  EXPECT_EQ(encode(AcceptNotificationRequest{""}), Bytes{});
  for (const std::string& id :
       std::vector<std::string>{"abc", "", "d\xC3\xA9j\xC3\xA0", std::string(300, 'x')}) {
    SCOPED_TRACE(id);
    reference::AcceptNotificationRequest expected;
    expected.set_notification_id(id);
    const Bytes ours = encode(AcceptNotificationRequest{id});
    EXPECT_EQ(ours, serialized(expected));
    reference::AcceptNotificationRequest parsed;
    ASSERT_TRUE(parsed.ParseFromArray(ours.data(), static_cast<int>(ours.size())));
    EXPECT_EQ(parsed.notification_id(), id);
  }
}

// Requests without fields must encode as empty bodies, byte for byte what libprotobuf writes.
TEST(LibprotobufCrosscheck, RequestsWithoutDataAreEmptyBodies) {
  EXPECT_EQ(encode(HealthCheckRequest{}), serialized(reference::HealthCheckRequest{}));
  EXPECT_EQ(encode(WatchNotificationsRequest{}), serialized(reference::WatchNotificationsRequest{}));
  EXPECT_EQ(encode(WatchCommandsRequest{}), serialized(reference::WatchCommandsRequest{}));
  EXPECT_TRUE(encode(HealthCheckRequest{}).empty());
}

}  // namespace
}  // namespace corvane::agent::v1
