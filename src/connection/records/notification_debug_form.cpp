/*
 * Builds the debug text of a notification, or of a list of them, through DebugStruct, one field at
 * a time in declaration order. Times print as plain integers, strings escaped by
 * append_debug_text, and absent optionals by append_debug_optional's own form.
 */
#include "connection/records/notification_debug_form.h"

#include <fmt/format.h>

#include <iterator>

#include "connection/codec/debug_text.h"

namespace corvane {
namespace {

// A time of 5 seconds is written as 5, with no unit or date form.
void append_time(std::string& out, std::int64_t seconds) {
  fmt::format_to(std::back_inserter(out), "{}", seconds);
}

// Wraps append_debug_text so that it has the same (string&, value) shape as append_time, which
// append_debug_optional calls.
void append_text(std::string& out, const std::string& text) {
  append_debug_text(out, text);
}

void append(std::string& out, const Notification& notification) {
  DebugStruct form(out, "Notification");
  append_text(form.field("id"), notification.id);
  // Title and status names are added bare, without quotes, unlike the id.
  form.field("title") += name_of(notification.title);
  form.field("status") += name_of(notification.status);
  append_debug_optional(form.field("created_at"), notification.created_at, append_time);
  append_debug_optional(form.field("deadline_at"), notification.deadline_at, append_time);
  append_debug_optional(form.field("last_reminded_at"), notification.last_reminded_at, append_time);
  append_debug_optional(form.field("custom_message"), notification.custom_message, append_text);
  append_debug_optional(form.field("branding_text"), notification.branding_text, append_text);
  form.finish();
}

}  // namespace

std::string debug_form(const Notification& notification) {
  std::string out;
  append(out, notification);
  return out;
}

std::string debug_form(const std::vector<Notification>& notifications) {
  std::string out;
  // Every element goes through the same append as a single notification, so each list entry
  // matches that notification's own debug form.
  append_debug_list(out, notifications, [](std::string& o, const Notification& value) { append(o, value); });
  return out;
}

}  // namespace corvane
