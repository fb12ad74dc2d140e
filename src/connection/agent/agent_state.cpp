#include "connection/agent/agent_state.h"

namespace corvane::agent {

ConnectionChannels create_connection_channels() {
  auto stream_stop = channels::make_broadcast<bool>(kStopCapacity);
  auto manager_stop = channels::make_broadcast<bool>(kStopCapacity);
  auto notifications = channels::make_bounded_queue<NotificationList>(kQueueCapacity);
  auto commands = channels::make_bounded_queue<BrandingCommand>(kQueueCapacity);
  return ConnectionChannels{std::move(stream_stop.sender),
                            std::move(stream_stop.receiver),
                            std::move(manager_stop.sender),
                            std::move(manager_stop.receiver),
                            std::move(notifications.sender),
                            std::move(notifications.receiver),
                            std::move(commands.sender),
                            std::move(commands.receiver),
                            std::make_shared<std::atomic<bool>>(false)};
}

AgentState::AgentState()
    : channels(std::make_shared<AsyncGuarded<ConnectionChannels>>(create_connection_channels())),
      notification_list(NotificationList{}),
      health_status(HealthStatus{}) {}

AgentState& agent_state() {
  // A function-local static is initialised once; other threads wait for it.
  static auto* state = new AgentState();
  return *state;
}

}  // namespace corvane::agent
