#pragma once

#include <nlohmann/json.hpp>

#include "connection/records/notification.h"

namespace corvane {

// The page's form of a notification: all eight keys in field order, null for
// an absent value. A std::vector<Notification> converts to an array of these.
void to_json(nlohmann::ordered_json& json, const Notification& notification);

}  // namespace corvane
