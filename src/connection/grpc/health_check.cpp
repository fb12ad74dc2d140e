#include "connection/grpc/health_check.h"

#include <fmt/format.h>

namespace corvane::link {

std::string health_check_timeout_message(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0)
    return fmt::format("health check timed out after {} s", limit.count() / 1000);
  return fmt::format("health check timed out after {} ms", limit.count());
}

asio::awaitable<grpc::StatusOr<agent::v1::Reply<agent::v1::HealthCheckResponse>>> check_health(
    const agent::v1::TessaryServiceClient& client, const agent::v1::HealthCheckRequest& request,
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto response = co_await client.health_check_reply(request, limit);
  // A call cut short by the limit ends with Cancelled; report the limit instead.
  if (response.ok() || std::chrono::steady_clock::now() < deadline) co_return response;
  // An agent that cannot answer in time may hold its socket open for good:
  // the next call must find it on a fresh connection.
  const auto message = health_check_timeout_message(limit);
  client.channel().retire_connection(Error(message));
  co_return grpc::Status(grpc::StatusCode::deadline_exceeded, message);
}

}  // namespace corvane::link
