#include "connection/conn/connection_manager.h"

#include <asio/this_coro.hpp>

#include "connection/transport/environment.h"
#include "connection/transport/pipe_connector.h"
#include "logging/log.h"

namespace corvane::conn {

namespace {

constexpr std::string_view kTarget = "tessary_lib::connection::conn";

}  // namespace

ConnectionManager::ConnectionManager(ConnectorFactory connector_factory, grpc::ChannelOptions options)
    : connector_factory_(std::move(connector_factory)), options_(std::move(options)) {}

ConnectionManager& ConnectionManager::global() {
  // Never destroyed: the channel lives until the process ends.
  static auto* manager = new ConnectionManager([](asio::any_io_executor executor) {
    return transport::pipe_connector(std::move(executor), &transport::read_process_environment);
  });
  return *manager;
}

asio::awaitable<Result<grpc::Channel>> ConnectionManager::connection() {
  auto lock = co_await cached_client_lock_.lock();
  if (cached_client_) co_return *cached_client_;
  // Span "ConnectionManager->connection()" (INFO, no fields): enter it here,
  // around establish_connection, once the logger offers spans.
  auto channel = co_await establish_connection();
  if (channel) cached_client_ = *channel;
  co_return channel;
}

asio::awaitable<Result<grpc::Channel>> ConnectionManager::establish_connection() {
  LOG_DEBUG(kTarget, "Attempting to establish connection");
  auto executor = co_await asio::this_coro::executor;
  auto channel = co_await grpc::Channel::connect(executor, connector_factory_(executor), options_);
  if (!channel) {
    LOG_ERROR(kTarget, "Failed to connect to tessary: {}", channel.error().debug());
    co_return channel.error().to_error();
  }
  LOG_DEBUG(kTarget, "Connected to tessary");
  co_return std::move(*channel);
}

}  // namespace corvane::conn
