#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <string_view>

#include "connection/agent/forwarders.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/grpc/health_check.h"
#include "logging/log.h"

namespace corvane::agent {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::agent";

using HealthReply = grpc::StatusOr<agent::v1::Reply<agent::v1::HealthCheckResponse>>;

// In an optional: co_spawn's result needs a default value.
asio::awaitable<std::optional<HealthReply>> check_on(grpc::Channel channel, std::chrono::milliseconds limit) {
  const agent::v1::TessaryServiceClient client(std::move(channel));
  const agent::v1::HealthCheckRequest request;
  co_return co_await link::check_health(client, request, limit);
}

// One check, always from the initial record: a failure after a success shows
// healthy false and version "Unknown" again.
asio::awaitable<HealthStatus> check(conn::ConnectionManager& connections, std::chrono::milliseconds limit) {
  HealthStatus record;
  auto channel = co_await connections.connection();
  if (!channel) {
    record.error = channel.error().text();
    co_return record;
  }
  // The call runs where its connection does: sending, the answer and the
  // call's release then cost that thread no hop of their own, and this pool
  // one wake-up for the result.
  const auto link_executor = channel->executor();
  auto response = std::move(
      *co_await asio::co_spawn(link_executor, check_on(std::move(*channel), limit), asio::use_awaitable));
  if (response) {
    record.healthy = response->message.healthy;
    record.version = response->message.version;
  } else {
    LOG_ERROR(kTarget, "Failed to get health: {}", response.error().debug());
    record.error = response.error().display();
  }
  co_return record;
}

}  // namespace

asio::awaitable<void> forward_health(AgentState& state, EventEmitter& emitter,
                                     conn::ConnectionManager& connections, ForwarderTiming timing) {
  LOG_DEBUG(kTarget, "Forwarding health");
  const auto executor = co_await asio::this_coro::executor;
  // The first tick is due at once; later ones keep to the schedule even when
  // a check overran, so missed ticks follow one another until caught up.
  for (auto tick = std::chrono::steady_clock::now();; tick += timing.health_period) {
    const auto record = co_await check(connections, timing.health_check_limit);
    {
      auto latest = co_await state.health_status.lock();
      *latest = record;
    }
    co_await emit_and_wait_for_page(emitter, "health", nlohmann::ordered_json(record));
    // Made anew on the thread that waits: a timer armed from another thread
    // than its own would wake its own one for nothing.
    asio::steady_timer timer(executor);
    timer.expires_at(tick);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace corvane::agent
