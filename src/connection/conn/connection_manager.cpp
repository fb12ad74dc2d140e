/*
 * Keeps one lazily opened gRPC channel to the agent and hands every caller a copy of it. Callers
 * queue on an async mutex that is held across the whole connect attempt, so concurrent first calls
 * wait for one attempt instead of starting several. Only a channel that connected is cached, so a
 * failed attempt leaves the next caller to try again.
 */
#include "connection/conn/connection_manager.h"

#include <asio/this_coro.hpp>

#include "connection/transport/pipe_connector.h"
#include "logging/log.h"
#include "logging/span_executor.h"
#include "platform/environment.h"

namespace corvane::conn {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::conn";

}  // namespace

ConnectionManager::ConnectionManager(ConnectorFactory connector_factory, grpc::ChannelOptions options)
    : connector_factory_(std::move(connector_factory)), options_(std::move(options)) {}

ConnectionManager& ConnectionManager::global() {
  // Never destroyed: the channel lives until the process ends.
  static auto* manager = new ConnectionManager([](asio::any_io_executor executor) {
    // Each connect gets a fresh pipe connector bound to the channel's executor and to the system
    // environment.
    return transport::pipe_connector(std::move(executor), platform::system_environment());
  });
  return *manager;
}

asio::awaitable<Result<grpc::Channel>> ConnectionManager::connection() {
  auto lock = co_await cached_client_lock_.lock();
  if (cached_client_) co_return *cached_client_;
  // The channel's connection outlives this call: it runs on the caller's
  // executor but outside the caller's spans, whoever connects first.
  auto executor = logging::without_spans(co_await asio::this_coro::executor);
  // The attempt runs inside an info span named for this method; its result comes back wrapped in
  // an optional, which is unwrapped with * at once.
  auto attempt = [](ConnectionManager& self,
                    asio::any_io_executor on) -> asio::awaitable<std::optional<Result<grpc::Channel>>> {
    co_return co_await self.establish_connection(std::move(on));
  };
  auto channel = std::move(*co_await logging::in_span(
      logging::make_span(logging::Level::info, kTarget, "ConnectionManager->connection()"),
      attempt(*this, executor)));
  if (channel) cached_client_ = *channel;
  co_return channel;
}

asio::awaitable<Result<grpc::Channel>> ConnectionManager::establish_connection(
    asio::any_io_executor executor) {
  LOG_DEBUG(kTarget, "Attempting to establish connection");
  // A failed connect is logged in its debug form and turned into a plain Error for the caller.
  auto channel = co_await grpc::Channel::connect(executor, connector_factory_(executor), options_);
  if (!channel) {
    LOG_ERROR(kTarget, "Failed to connect to tessary: {}", channel.error().debug());
    co_return channel.error().to_error();
  }
  LOG_DEBUG(kTarget, "Connected to tessary");
  co_return std::move(*channel);
}

}  // namespace corvane::conn
