#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <memory>

#include "base/result.h"
#include "connection/agent/agent_state.h"
#include "connection/channels/bounded_queue.h"
#include "connection/channels/broadcast.h"
#include "connection/conn/connection_manager.h"

namespace corvane::link {

// What a stream task owns: its stop receiver, its queue's sender and the
// shared flag that it clears when its stream fails.
template <class Item>
struct StreamTaskEnds {
  channels::BroadcastReceiver<bool> stop;
  channels::QueueSender<Item> sender;
  std::shared_ptr<std::atomic<bool>> streams_running;
};

// Hold the agent's WatchNotifications or WatchCommands stream open and queue
// what it delivers. Success comes only from a stop value (or a lag report, or
// the stop channel's closure), which also ends a wait for the next item and
// resets the stream; a wait to queue an item ends, dropping it, once the
// restart that sends the stop value replaced the task's sender. A stream that
// the agent ends, or that fails while being read, is not reopened: the handler
// then waits for its stop value alone, and a failed one first clears
// `streams_running` so that the keep-alive loop restarts both streams.
asio::awaitable<Result<void>> forward_notifications_handler(conn::ConnectionManager& connections,
                                                            StreamTaskEnds<agent::NotificationList>& ends);
asio::awaitable<Result<void>> forward_commands_handler(conn::ConnectionManager& connections,
                                                       StreamTaskEnds<agent::BrandingCommand>& ends);

// Run the handler once; an error end is logged and clears `streams_running`.
asio::awaitable<void> notification_stream_task(conn::ConnectionManager& connections,
                                               StreamTaskEnds<agent::NotificationList> ends);
asio::awaitable<void> command_stream_task(conn::ConnectionManager& connections,
                                          StreamTaskEnds<agent::BrandingCommand> ends);

}  // namespace corvane::link
