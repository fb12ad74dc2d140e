#pragma once

#include <chrono>
#include <string>

namespace corvane::testing {

// A WatchNotificationsResponse with one notification: a Reboot, Pending,
// last reminded an hour before `now`, with a deadline a day after it.
std::string sample_notifications_body(std::chrono::system_clock::time_point now);

}  // namespace corvane::testing
