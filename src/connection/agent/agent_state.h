#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/agent/async_guarded.h"
#include "connection/channels/bounded_queue.h"
#include "connection/channels/broadcast.h"
#include "connection/records/health_status.h"
#include "connection/records/notification.h"

namespace corvane::agent {

using NotificationList = std::vector<Notification>;
// A branding text, or none for a command that holds no member.
using BrandingCommand = std::optional<std::string>;

inline constexpr std::size_t kStopCapacity = 1;
inline constexpr std::size_t kQueueCapacity = 1000;
// Beside the count, each queue holds at most this many bytes of items: four
// lists at the 4 MiB receive limit, so a run of full-size lists still flows,
// while an agent that floods the link is held by the HTTP/2 windows instead
// of a thousand such lists in memory.
inline constexpr std::size_t kQueueByteBudget = 16 * 1024 * 1024;

// The memory a queued item holds, its strings' buffers included.
std::size_t held_bytes(const NotificationList& list);
std::size_t held_bytes(const BrandingCommand& command);

// How the keep-alive loop, the stream tasks and the forwarders are wired
// together. The set keeps one end of every channel for the life of the
// process: its stop receiver lets a stop value be sent while no stream task
// runs, its manager-stop sender keeps that channel open, and both ends of each
// queue keep the queues open. The receivers it holds are never read, nor do
// its senders send: each start of the streams gives the new tasks their
// replacements.
struct ConnectionChannels {
  channels::BroadcastSender<bool> stream_stop_tx;
  channels::BroadcastReceiver<bool> stream_stop_rx;
  channels::BroadcastSender<bool> manager_stop_tx;
  channels::BroadcastReceiver<bool> manager_stop_rx;
  channels::QueueSender<NotificationList> notifications_tx;
  channels::QueueReceiver<NotificationList> notifications_rx;
  channels::QueueSender<BrandingCommand> commands_tx;
  channels::QueueReceiver<BrandingCommand> commands_rx;
  // True when the streams were started and no failure has been seen since.
  std::shared_ptr<std::atomic<bool>> streams_running;
};

ConnectionChannels create_connection_channels();

using SharedChannels = std::shared_ptr<AsyncGuarded<ConnectionChannels>>;

// The agent link's shared record: the latest list and health record for the
// shell's commands and the channel set. Each part has its own lock and no
// code path holds two of them.
struct AgentState {
  AgentState();

  SharedChannels channels;
  AsyncGuarded<NotificationList> notification_list;
  AsyncGuarded<HealthStatus> health_status;
};

// The process-wide record, created complete on first access from any thread
// and never destroyed.
AgentState& agent_state();

}  // namespace corvane::agent
