#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "connection/agent_client/tessary_client.h"
#include "connection/grpc_client/status.h"

namespace corvane::link {

// "health check timed out after 5 s" for a limit of 5 seconds.
std::string health_check_timeout_message(std::chrono::milliseconds limit);

// One HealthCheck call bounded by `limit`, connecting included: past it the
// call is cancelled, its HTTP/2 stream reset, the connection it ran on retired
// (its other calls fail with Unavailable), and the result is a
// DeadlineExceeded status, so an agent that never answers holds no caller, no
// open call and no connection.
asio::awaitable<grpc::StatusOr<agent::v1::Reply<agent::v1::HealthCheckResponse>>> check_health(
    const agent::v1::TessaryServiceClient& client, const agent::v1::HealthCheckRequest& request,
    std::chrono::milliseconds limit);

}  // namespace corvane::link
