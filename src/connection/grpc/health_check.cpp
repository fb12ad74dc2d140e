/*
 * Runs one health check under a time limit, failing with a message that states that limit.
 */
#include "connection/grpc/health_check.h"

#include <fmt/format.h>

namespace corvane::link {

std::string health_check_timeout_message(std::chrono::milliseconds limit) {
  // Whole seconds print in seconds: 5000 ms gives "5 s", while 1500 ms gives "1500 ms".
  if (limit.count() % 1000 == 0)
    return fmt::format("health check timed out after {} s", limit.count() / 1000);
  return fmt::format("health check timed out after {} ms", limit.count());
}

asio::awaitable<grpc::StatusOr<agent::v1::Reply<agent::v1::HealthCheckResponse>>> check_health(
    const agent::v1::TessaryServiceClient& client, const agent::v1::HealthCheckRequest& request,
    std::chrono::milliseconds limit) {
  const Error expired(health_check_timeout_message(limit));
  co_return co_await client.health_check_reply(request, limit, expired);
}

}  // namespace corvane::link
