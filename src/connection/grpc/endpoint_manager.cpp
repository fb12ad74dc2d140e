#include "connection/grpc/endpoint_manager.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "connection/agent_client/tessary_client.h"
#include "connection/codec/debug_form.h"
#include "connection/grpc/health_check.h"
#include "connection/grpc/stream_handlers.h"
#include "logging/log.h"
#include "logging/task_failure.h"

namespace corvane::link {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::grpc";

// co_spawn would start the task inline on this thread, inside the loop's span;
// a posted start runs where no span is entered.
void spawn_outside_span(const asio::any_io_executor& runtime, asio::awaitable<void> task) {
  asio::post(runtime, [runtime, task = std::move(task)]() mutable {
    asio::co_spawn(runtime, std::move(task), logging::LogTaskFailure(kTarget, "stream"));
  });
}

template <class Item>
StreamTaskEnds<Item> ends_for(const channels::BroadcastSender<bool>& stop,
                              const channels::QueueSender<Item>& sender,
                              const std::shared_ptr<std::atomic<bool>>& streams_running) {
  return StreamTaskEnds<Item>{stop.subscribe(), sender, streams_running};
}

// Anything but "nothing new" ends the loop: a value, a lag report or closure.
bool manager_stop_requested(channels::BroadcastReceiver<bool>& manager_stop) {
  return !std::holds_alternative<channels::Empty>(manager_stop.try_receive());
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// A request or response as the client sees it: its metadata, its message and
// its extensions (the client keeps none).
std::string call_debug_form(std::string_view kind, const grpc::Metadata& metadata,
                            const std::string& message) {
  return fmt::format("{} {{ metadata: {}, message: {}, extensions: {{}} }}", kind,
                     grpc::metadata_debug_form(metadata), message);
}

asio::awaitable<Result<void>> health_check_pass(const LinkContext& link) {
  auto channel = co_await link.connections.connection();
  if (!channel) co_return std::move(channel).error();
  const agent::v1::TessaryServiceClient client(std::move(*channel));
  const agent::v1::HealthCheckRequest request;
  // The client sends no metadata of its own.
  LOG_TRACE(kTarget, "Sending health check request: {}",
            call_debug_form("Request", {}, agent::v1::debug_form(request)));
  auto response = co_await check_health(client, request, link.timing.health_check_limit);
  if (!response) {
    LOG_ERROR(kTarget, "Failed to receive health check response: {}", response.error().debug());
    co_return response.error().to_error();
  }
  LOG_TRACE(kTarget, "Received health check response: {}",
            call_debug_form("Response", response->metadata, agent::v1::debug_form(response->message)));
  co_return Result<void>{};
}

}  // namespace

Result<void> start_streams(agent::ConnectionChannels& channels, const LinkContext& link) {
  auto sent = channels.stream_stop_tx.send(true);
  if (!sent) return std::move(sent).error();
  // Set before the tasks exist, so a task that fails at once leaves it false.
  channels.streams_running->store(true);
  // The new tasks' senders replace the old ones', so an item that an old task
  // still waits to queue is dropped before anything of the new connection is
  // queued, and that task ends.
  spawn_outside_span(link.runtime,
                     notification_stream_task(link.connections, ends_for(channels.stream_stop_tx,
                                                                         channels.notifications_tx.replace(),
                                                                         channels.streams_running)));
  spawn_outside_span(
      link.runtime,
      command_stream_task(link.connections, ends_for(channels.stream_stop_tx, channels.commands_tx.replace(),
                                                     channels.streams_running)));
  return {};
}

asio::awaitable<Result<void>> run_endpoint_manager(agent::SharedChannels channels, LinkContext link) {
  LOG_INFO(kTarget, "Starting GRPC endpoint manager");
  std::shared_ptr<std::atomic<bool>> streams_running;
  bool quit = false;
  {
    auto locked = co_await channels->lock();
    if (auto started = start_streams(*locked, link); !started) {
      LOG_ERROR(kTarget, "Error initializing streams: {}", started.error().text());
    }
    co_await pause(link.timing.first_pause);
    streams_running = locked->streams_running;
    quit = manager_stop_requested(locked->manager_stop_rx);
  }
  for (;;) {
    if (quit) {
      LOG_DEBUG(kTarget, "Quitting grpc keepalive");
      co_return Result<void>{};
    }
    if (auto healthy = co_await health_check_pass(link); !healthy) {
      LOG_INFO(kTarget, "Error sending request to GRPC health check: error {}", healthy.error().long_form());
      streams_running->store(false);
    } else if (!streams_running->load()) {
      LOG_INFO(kTarget, "Restarting services. Healthy again");
      auto locked = co_await channels->lock();
      if (auto restarted = start_streams(*locked, link); restarted) {
        LOG_INFO(kTarget, "Services restarted!, healthy: {}", streams_running->load());
      } else {
        LOG_ERROR(kTarget, "Error restarting services: {}", restarted.error().text());
      }
    }
    auto locked = co_await channels->lock();
    quit = manager_stop_requested(locked->manager_stop_rx);
    co_await pause(link.timing.pass_pause);
  }
}

}  // namespace corvane::link
