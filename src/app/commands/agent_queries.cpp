/*
 * Reads snapshots of the agent state under its locks and sends the acknowledgement over a channel
 * taken from the connection manager.
 */
#include "app/commands/agent_queries.h"

#include "connection/agent_client/tessary_client.h"
#include "logging/log.h"

namespace corvane::app {

asio::awaitable<agent::NotificationList> latest_notifications(agent::AgentState& state) {
  agent::NotificationList copy;
  {
    auto latest = co_await state.notification_list.lock();
    copy = *latest;
  }
  LOG_DEBUG("tessary_lib::connection::agent", "Got {} initial notifications", copy.size());
  co_return copy;
}

asio::awaitable<HealthStatus> latest_health(agent::AgentState& state) {
  auto latest = co_await state.health_status.lock();
  co_return *latest;
}

asio::awaitable<Result<std::string>> accept_notification(conn::ConnectionManager& connections,
                                                         std::string notification_id) {
  auto channel = co_await connections.connection();
  // A failed channel yields its error text, and no request is sent.
  if (!channel) co_return Error(channel.error().text());
  const agent::v1::TessaryServiceClient client(std::move(*channel));
  // A named request: GCC 12 mishandles temporaries inside co_await expressions.
  const agent::v1::AcceptNotificationRequest request{notification_id};
  auto accepted = co_await client.accept_notification(request);
  if (!accepted) co_return Error(accepted.error().display());
  // The request was built without moving notification_id, so it still holds the id returned here.
  co_return notification_id;
}

}  // namespace corvane::app
