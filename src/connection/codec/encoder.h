#pragma once

#include <cstdint>
#include <vector>

#include "connection/codec/messages.h"

namespace corvane::agent::v1 {

// The body of each request the client sends. Fields holding their proto3
// default are not written, so the requests without data are empty bodies.
std::vector<std::uint8_t> encode(const HealthCheckRequest& request);
std::vector<std::uint8_t> encode(const AcceptNotificationRequest& request);
std::vector<std::uint8_t> encode(const WatchNotificationsRequest& request);
std::vector<std::uint8_t> encode(const WatchCommandsRequest& request);

}  // namespace corvane::agent::v1
