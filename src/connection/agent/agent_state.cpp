/*
 * Creates the agent link's channel set and the process-wide state. The set holds two one-slot stop
 * broadcasts and two queues, each limited both by item count and by the bytes that held_bytes
 * measures. AgentState wraps the set in a shared guarded pointer beside the latest notification
 * list and health record.
 */
#include "connection/agent/agent_state.h"

namespace corvane::agent {

namespace {

// A short string lives inside its object; a longer one owns a buffer beside it.
std::size_t buffer_bytes(const std::string& text) {
  // A string whose capacity exceeds an empty string's is counted as owning a buffer of capacity
  // plus one for the terminator. Shorter strings add nothing beyond their object.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

std::size_t buffer_bytes(const std::optional<std::string>& text) {
  return text ? buffer_bytes(*text) : 0;
}

}  // namespace

std::size_t held_bytes(const NotificationList& list) {
  // Counts the vector's full capacity, not only its size, because spare slots take memory too.
  std::size_t bytes = sizeof(list) + list.capacity() * sizeof(Notification);
  for (const auto& notification : list) {
    bytes += buffer_bytes(notification.id) + buffer_bytes(notification.custom_message) +
             buffer_bytes(notification.branding_text);
  }
  return bytes;
}

std::size_t held_bytes(const BrandingCommand& command) {
  // sizeof covers the optional and its string object, and an empty optional adds no buffer.
  return sizeof(command) + buffer_bytes(command);
}

ConnectionChannels create_connection_channels() {
  auto stream_stop = channels::make_broadcast<bool>(kStopCapacity);
  auto manager_stop = channels::make_broadcast<bool>(kStopCapacity);
  const channels::QueueLimits limits{kQueueCapacity, kQueueByteBudget};
  auto notifications = channels::make_bounded_queue<NotificationList>(limits, &held_bytes);
  auto commands = channels::make_bounded_queue<BrandingCommand>(limits, &held_bytes);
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
