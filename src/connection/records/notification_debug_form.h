#pragma once

#include <string>
#include <vector>

#include "connection/records/notification.h"

namespace corvane {

// `Notification { id: "n1", title: RestartRequired, status: Pending, created_at: Some(5), ... }`
std::string debug_form(const Notification& notification);

// The elements' debug forms in square brackets.
std::string debug_form(const std::vector<Notification>& notifications);

}  // namespace corvane
