#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::testing {

// A WatchNotificationsResponse with one notification: a Reboot, Pending,
// last reminded an hour before `now`, with a deadline a day after it, and the
// administrators' `custom_message` when one is given.
std::string sample_notifications_body(std::chrono::system_clock::time_point now,
                                      std::string_view custom_message = {});

}  // namespace corvane::testing
