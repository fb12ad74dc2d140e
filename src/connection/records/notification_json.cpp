/*
 * Converts a Notification to the page's JSON object, with title and status as their names and each
 * optional as its value or null.
 */
#include "connection/records/notification_json.h"

namespace corvane {
namespace {

// One helper serves both the int64 times and the optional strings: created_at 5 gives 5, and an
// absent value gives null.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Notification& notification) {
  // Resetting to an empty object drops whatever json held, so the keys below appear exactly in
  // insertion order.
  json = nlohmann::ordered_json::object();
  json["id"] = notification.id;
  json["title"] = name_of(notification.title);
  json["status"] = name_of(notification.status);
  json["created_at"] = or_null(notification.created_at);
  json["deadline_at"] = or_null(notification.deadline_at);
  json["last_reminded_at"] = or_null(notification.last_reminded_at);
  json["custom_message"] = or_null(notification.custom_message);
  json["branding_text"] = or_null(notification.branding_text);
}

}  // namespace corvane
