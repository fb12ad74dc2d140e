#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <string_view>

#include "connection/agent/forwarders.h"
#include "connection/agent_client/tessary_client.h"
#include "connection/grpc/health_check.h"
#include "connection/sync/on_strand.h"
#include "logging/log.h"

namespace corvane::agent {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::agent";

struct Checked {
  HealthStatus record;
  // Where the agent's answers land; absent without a connection.
  std::optional<asio::any_io_executor> link;
};

// One check, always from the initial record: a failure after a success shows
// healthy false and version "Unknown" again.
asio::awaitable<Checked> check(conn::ConnectionManager& connections, std::chrono::milliseconds limit) {
  Checked checked;
  auto& record = checked.record;
  auto channel = co_await connections.connection();
  if (!channel) {
    record.error = channel.error().text();
    co_return checked;
  }
  checked.link = channel->executor();
  const agent::v1::TessaryServiceClient client(std::move(*channel));
  const agent::v1::HealthCheckRequest request;
  auto response = co_await link::check_health(client, request, limit);
  if (response) {
    record.healthy = response->message.healthy;
    record.version = response->message.version;
  } else {
    LOG_ERROR(kTarget, "Failed to get health: {}", response.error().debug());
    record.error = response.error().display();
  }
  co_return checked;
}

// Passes, each waiting for its tick `due` first, until one finds the agent's
// answers landing elsewhere than `link`; that executor is returned, for the
// passes to go on there.
asio::awaitable<asio::any_io_executor> passes(AgentState& state, EventEmitter& emitter,
                                              conn::ConnectionManager& connections, ForwarderTiming timing,
                                              std::optional<asio::any_io_executor> link,
                                              std::chrono::steady_clock::time_point& due) {
  const auto here = co_await asio::this_coro::executor;
  for (;;) {
    {
      // Made anew on the thread that waits: a timer armed from another thread
      // than its own would wake its own one for nothing.
      asio::steady_timer timer(here);
      timer.expires_at(due);
      co_await timer.async_wait(asio::use_awaitable);
    }
    due += timing.health_period;
    const auto checked = co_await check(connections, timing.health_check_limit);
    {
      auto latest = co_await state.health_status.lock();
      *latest = checked.record;
    }
    co_await emit_and_wait_for_page(emitter, "health", nlohmann::ordered_json(checked.record));
    if (checked.link && checked.link != link) co_return *checked.link;
  }
}

}  // namespace

asio::awaitable<void> forward_health(AgentState& state, EventEmitter& emitter,
                                     conn::ConnectionManager& connections, ForwarderTiming timing) {
  LOG_DEBUG(kTarget, "Forwarding health");
  // The first check runs at once and so does the schedule's first tick, so
  // the agent is asked twice at the start. Later ticks keep to the schedule
  // even when a check overran: missed ones follow each other until caught up.
  auto due = std::chrono::steady_clock::now() - timing.health_period;
  // Once connected, the passes run where the agent's answers land: an idle
  // pass then wakes one thread twice, for its tick and for the answer, and
  // this pool not at all.
  std::optional<asio::any_io_executor> link;
  auto where = asio::make_strand(co_await asio::this_coro::executor);
  for (;;) {
    link = co_await sync::on_strand(where, passes(state, emitter, connections, timing, link, due));
    where = asio::make_strand(*link);
  }
}

}  // namespace corvane::agent
