#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "base/result.h"
#include "connection/agent/agent_state.h"
#include "connection/conn/connection_manager.h"
#include "connection/records/health_status.h"

// The agent link's operations behind the page's commands.
namespace corvane::app {

// A copy of the latest notification list, in its stored order; empty until
// the first list has arrived.
asio::awaitable<agent::NotificationList> latest_notifications(agent::AgentState& state);

// A copy of the latest health record; the initial record until the first check.
asio::awaitable<HealthStatus> latest_health(agent::AgentState& state);

// Acknowledges the notification to the agent: the id back on success, else
// the text the page gets. The call runs on a copy of the client, outside the
// manager's lock, and has no time limit of its own.
asio::awaitable<Result<std::string>> accept_notification(conn::ConnectionManager& connections,
                                                         std::string notification_id);

}  // namespace corvane::app
