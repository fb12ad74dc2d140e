/*
 * Forwards the agent's notification and command server streams into the page's queues. Each stream
 * task takes a channel from the connection manager and races first the opening of its stream, then
 * each message, against the stop broadcast. Every message goes to a handler that converts it and
 * queues the result. A stop value ends a task successfully, while an error end sets the shared
 * streams_running flag false, which asks the keep-alive loop to restart both streams. A stream
 * that simply ends leaves the flag alone, and its task idles until it is stopped.
 */
#include "connection/grpc/stream_handlers.h"

#include <string_view>
#include <utility>
#include <variant>

#include "connection/agent_client/tessary_client.h"
#include "connection/codec/debug_form.h"
#include "connection/grpc/first_of.h"
#include "connection/grpc/notification_conversion.h"
#include "connection/records/notification_debug_form.h"
#include "logging/log.h"

namespace corvane::link {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::grpc";

using agent::v1::TessaryServiceClient;

// Opens one server stream on a client. It is a plain function pointer, so run_handler serves both
// streams.
template <class Response>
using Opener = asio::awaitable<grpc::StatusOr<agent::v1::MessageStream<Response>>> (*)(
    const TessaryServiceClient& client);

// Takes one response by value and queues what it yields; a failed result ends the task with that
// error.
template <class Response, class Item>
using ItemHandler = asio::awaitable<Result<void>> (*)(Response response, channels::QueueSender<Item>& sender);

Result<void> streams_done() {
  LOG_DEBUG(kTarget, "Forwarding streams done");
  return {};
}

// Once the stream is over nothing more is queued; only a stop value matters.
asio::awaitable<Result<void>> wait_for_stop(channels::BroadcastReceiver<bool>& stop) {
  // Whatever receive yields, the task then ends successfully.
  co_await stop.receive();
  co_return streams_done();
}

// A sender replaced by a restart of the streams drops its item: the restart's
// stop value, sent before, then ends the task.
template <class Item>
asio::awaitable<Result<void>> queue_item(channels::QueueSender<Item>& sender, Item item) {
  auto sent = co_await sender.send(std::move(item));
  // A replaced sender is not an error, so the keep-alive loop is not asked for yet another
  // restart.
  if (!sent && sender.replaced()) co_return Result<void>{};
  if (!sent) LOG_ERROR(kTarget, "Stream quit: {}", sent.error().text());
  co_return sent;
}

asio::awaitable<grpc::StatusOr<agent::v1::MessageStream<agent::v1::WatchNotificationsResponse>>>
open_notifications(const TessaryServiceClient& client) {
  co_return co_await client.watch_notifications(agent::v1::WatchNotificationsRequest{});
}

asio::awaitable<grpc::StatusOr<agent::v1::MessageStream<agent::v1::WatchCommandsResponse>>> open_commands(
    const TessaryServiceClient& client) {
  co_return co_await client.watch_commands(agent::v1::WatchCommandsRequest{});
}

asio::awaitable<Result<void>> queue_notifications(agent::v1::WatchNotificationsResponse response,
                                                  channels::QueueSender<agent::NotificationList>& sender) {
  LOG_DEBUG(kTarget, "Notifications received from grpc: {}", agent::v1::debug_form(response.notifications));
  auto list = to_ui_notifications(response.notifications);
  // One entry with an unknown type fails the whole list, which ends the task with an error.
  if (!list) co_return std::move(list).error();
  LOG_DEBUG(kTarget, "Notifications collected: {}", debug_form(*list));
  co_return co_await queue_item(sender, std::move(*list));
}

asio::awaitable<Result<void>> queue_command(agent::v1::WatchCommandsResponse response,
                                            channels::QueueSender<agent::BrandingCommand>& sender) {
  if (!response.command) {
    LOG_DEBUG(kTarget, "Received empty command from commands stream");
    co_return Result<void>{};
  }
  agent::BrandingCommand text;
  // A command with no member set still queues a default-constructed BrandingCommand.
  if (const auto* branding = std::get_if<agent::v1::CommandSetBrandingMessage>(&response.command->command)) {
    text = branding->branding_message;
  }
  co_return co_await queue_item(sender, std::move(text));
}

template <class Response, class Item>
asio::awaitable<Result<void>> run_handler(conn::ConnectionManager& connections, StreamTaskEnds<Item>& ends,
                                          std::string_view started, Opener<Response> open,
                                          ItemHandler<Response, Item> handle) {
  LOG_INFO(kTarget, "{}", started);
  auto channel = co_await connections.connection();
  if (!channel) co_return std::move(channel).error();
  const TessaryServiceClient client(std::move(*channel));

  // If the stop value arrived, the task ends successfully even when the stream also opened, and
  // that stream goes unused.
  auto opened = co_await first_of(open(client), ends.stop.receive());
  if (opened.second) co_return streams_done();
  // A failure to open ends the task with an error, which marks the streams as not running.
  if (!*opened.first) co_return opened.first->error().to_error();
  auto stream = std::move(**opened.first);

  for (;;) {
    // A stop value that is already waiting ends the loop before another race starts.
    if (!std::holds_alternative<channels::Empty>(ends.stop.try_receive())) co_return streams_done();
    auto next = co_await first_of(stream.message(), ends.stop.receive());
    // A message that arrived together with the stop value is still queued.
    if (next.first && *next.first && next.first->value()) {
      auto handled = co_await handle(std::move(*next.first->value()), ends.sender);
      if (!handled) co_return handled;
    } else if (!next.second) {
      if (!*next.first) {
        LOG_ERROR(kTarget, "Error receiving message from agent RPC: {}", next.first->error().debug());
        ends.streams_running->store(false);
      } else {
        LOG_TRACE(kTarget, "Received empty message from agent RPC");
      }
      co_return co_await wait_for_stop(ends.stop);
    }
    if (next.second) co_return streams_done();
  }
}

// An error end tells the keep-alive loop to restart both streams.
void report_task_end(const Result<void>& result, std::string_view stream,
                     std::atomic<bool>& streams_running) {
  // Only an error end is reported; a successful end leaves the flag as it is.
  if (result) return;
  LOG_ERROR(kTarget, "Error in forwarding {} handler: {}", stream, result.error().long_form());
  streams_running.store(false);
}

}  // namespace

asio::awaitable<Result<void>> forward_notifications_handler(conn::ConnectionManager& connections,
                                                            StreamTaskEnds<agent::NotificationList>& ends) {
  // The returned awaitable keeps references to connections and ends, so both must outlive it.
  return run_handler<agent::v1::WatchNotificationsResponse, agent::NotificationList>(
      connections, ends, "Started forward notifications handler", &open_notifications, &queue_notifications);
}

asio::awaitable<Result<void>> forward_commands_handler(conn::ConnectionManager& connections,
                                                       StreamTaskEnds<agent::BrandingCommand>& ends) {
  return run_handler<agent::v1::WatchCommandsResponse, agent::BrandingCommand>(
      connections, ends, "Started forward commands handler", &open_commands, &queue_command);
}

// Takes ends by value, so the spawned coroutine's frame owns the stop receiver, the sender and the
// shared flag.
asio::awaitable<void> notification_stream_task(conn::ConnectionManager& connections,
                                               StreamTaskEnds<agent::NotificationList> ends) {
  report_task_end(co_await forward_notifications_handler(connections, ends), "notifications",
                  *ends.streams_running);
}

asio::awaitable<void> command_stream_task(conn::ConnectionManager& connections,
                                          StreamTaskEnds<agent::BrandingCommand> ends) {
  report_task_end(co_await forward_commands_handler(connections, ends), "commands", *ends.streams_running);
}

}  // namespace corvane::link
