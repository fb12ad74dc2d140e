/*
 * Renders each agent message as a one-line debug string for the log. Every message-specific append
 * overload writes into one shared output string, using DebugStruct for the name and its "field:
 * value" pairs. Nested messages, optionals and lists are written inline by recursing through the
 * same overloads, so a Notification inside a WatchNotificationsResponse lands in its parent's
 * text. Each public debug_form starts an empty string and passes it to the matching overload
 * through to_debug_form.
 */
#include "connection/codec/debug_form.h"

#include <fmt/format.h>

#include <iterator>

#include "connection/codec/debug_text.h"
#include "connection/codec/enumeration_names.h"

namespace corvane::agent::v1 {
namespace {

// Strings go through append_debug_text, so they print quoted and escaped: an id of n1 prints as
// "n1".
void append_text(std::string& out, const std::string& text) {
  append_debug_text(out, text);
}

// fmt appends the decimal digits straight onto the end of out through the back inserter.
void append_number(std::string& out, std::int64_t number) {
  fmt::format_to(std::back_inserter(out), "{}", number);
}

// Enumerations are kept as raw int32, so values the table does not know still print: a type of 1
// prints Reboot, while a type of 7 is past the four type names and prints 7.
void append_enumeration(std::string& out, std::int32_t value, std::optional<std::string_view> name) {
  if (name) {
    out += *name;
  } else {
    append_number(out, value);
  }
}

// A message without fields prints its name alone.
void append_name(std::string& out, std::string_view name) {
  // No field is started, so finish adds no braces and the output is only the name.
  DebugStruct(out, name).finish();
}

void append(std::string& out, const HealthCheckRequest&) {
  append_name(out, "HealthCheckRequest");
}
void append(std::string& out, const AcceptNotificationResponse&) {
  append_name(out, "AcceptNotificationResponse");
}
void append(std::string& out, const WatchNotificationsRequest&) {
  append_name(out, "WatchNotificationsRequest");
}
void append(std::string& out, const WatchCommandsRequest&) {
  append_name(out, "WatchCommandsRequest");
}

// Prints, for example, Timestamp { seconds: 5, nanos: 0 }.
void append(std::string& out, const Timestamp& message) {
  DebugStruct form(out, "Timestamp");
  append_number(form.field("seconds"), message.seconds);
  append_number(form.field("nanos"), message.nanos);
  form.finish();
}

// A named lambda is needed because an overloaded function name cannot be deduced as the template
// argument of append_debug_optional.
const auto append_timestamp = [](std::string& out, const Timestamp& value) { append(out, value); };

// Fields print in the order of the field numbers the decoder uses, 1 to 9, under the same labels,
// including r#type as written.
void append(std::string& out, const Notification& message) {
  DebugStruct form(out, "Notification");
  append_text(form.field("id"), message.id);
  append_enumeration(form.field("r#type"), message.type, notification_type_name(message.type));
  // An absent optional prints None, a present one Some("...") with the text escaped inside.
  append_debug_optional(form.field("policy_id"), message.policy_id, append_text);
  append_debug_optional(form.field("created_at"), message.created_at, append_timestamp);
  append_debug_optional(form.field("last_reminded_at"), message.last_reminded_at, append_timestamp);
  append_debug_optional(form.field("deadline_at"), message.deadline_at, append_timestamp);
  append_enumeration(form.field("status"), message.status, notification_status_name(message.status));
  append_debug_optional(form.field("custom_message"), message.custom_message, append_text);
  append_debug_optional(form.field("branding_text"), message.branding_text, append_text);
  form.finish();
}

// Two notifications print as [Notification { ... }, Notification { ... }], and an empty vector
// prints [].
void append(std::string& out, const std::vector<Notification>& messages) {
  append_debug_list(out, messages, [](std::string& o, const Notification& value) { append(o, value); });
}

void append(std::string& out, const HealthCheckResponse& message) {
  DebugStruct form(out, "HealthCheckResponse");
  append_text(form.field("version"), message.version);
  // The bool prints as the word true or false rather than as 1 or 0.
  form.field("healthy") += message.healthy ? "true" : "false";
  form.finish();
}

void append(std::string& out, const AcceptNotificationRequest& message) {
  DebugStruct form(out, "AcceptNotificationRequest");
  append_text(form.field("notification_id"), message.notification_id);
  form.finish();
}

void append(std::string& out, const WatchNotificationsResponse& message) {
  DebugStruct form(out, "WatchNotificationsResponse");
  // No name table is used for action, so it always prints as its plain number.
  append_number(form.field("action"), message.action);
  // The vector overload makes this field's value a bracketed list.
  append(form.field("notifications"), message.notifications);
  form.finish();
}

void append(std::string& out, const CommandSetBrandingMessage& message) {
  DebugStruct form(out, "CommandSetBrandingMessage");
  append_text(form.field("branding_message"), message.branding_message);
  form.finish();
}

// The oneof prints as an optional holding the member by its variant name.
void append(std::string& out, const Command& message) {
  DebugStruct form(out, "Command");
  auto& value = form.field("command");
  // With the branding member held this prints command:
  // Some(SetBrandingMessage(CommandSetBrandingMessage { branding_message: "x" })), and with any
  // other alternative it prints command: None.
  if (const auto* member = std::get_if<CommandSetBrandingMessage>(&message.command)) {
    value += "Some(SetBrandingMessage(";
    append(value, *member);
    value += "))";
  } else {
    value += "None";
  }
  form.finish();
}

void append(std::string& out, const WatchCommandsResponse& message) {
  DebugStruct form(out, "WatchCommandsResponse");
  // A lambda again picks the Command overload, which a bare overloaded name could not.
  append_debug_optional(form.field("command"), message.command,
                        [](std::string& o, const Command& value) { append(o, value); });
  form.finish();
}

// All public functions share this body, so each result starts from an empty string.
template <class Message>
std::string to_debug_form(const Message& message) {
  std::string out;
  append(out, message);
  return out;
}

}  // namespace

std::string debug_form(const Timestamp& message) {
  return to_debug_form(message);
}
std::string debug_form(const Notification& message) {
  return to_debug_form(message);
}
std::string debug_form(const std::vector<Notification>& messages) {
  return to_debug_form(messages);
}
std::string debug_form(const HealthCheckRequest& message) {
  return to_debug_form(message);
}
std::string debug_form(const HealthCheckResponse& message) {
  return to_debug_form(message);
}
std::string debug_form(const AcceptNotificationRequest& message) {
  return to_debug_form(message);
}
std::string debug_form(const AcceptNotificationResponse& message) {
  return to_debug_form(message);
}
std::string debug_form(const WatchNotificationsRequest& message) {
  return to_debug_form(message);
}
std::string debug_form(const WatchNotificationsResponse& message) {
  return to_debug_form(message);
}
std::string debug_form(const WatchCommandsRequest& message) {
  return to_debug_form(message);
}
std::string debug_form(const CommandSetBrandingMessage& message) {
  return to_debug_form(message);
}
std::string debug_form(const Command& message) {
  return to_debug_form(message);
}
std::string debug_form(const WatchCommandsResponse& message) {
  return to_debug_form(message);
}

}  // namespace corvane::agent::v1
