#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::testing {

// A WatchNotificationsResponse with one notification: a Reboot, Pending,
// last reminded an hour before `now`, with a deadline a day after it, and the
// administrators' `custom_message` when one is given.
std::string sample_notifications_body(std::chrono::system_clock::time_point now,
                                      std::string_view custom_message = {});

// `body` (a serialised message) with a field no agent.v1 message knows
// appended, so that it is `length` bytes long (a byte short where the
// field's length prefix cannot fit exactly); unchanged when it is that long
// already. Clients skip the field.
std::string padded_to(std::string body, std::size_t length);

}  // namespace corvane::testing
