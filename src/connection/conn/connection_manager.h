#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <optional>

#include "base/result.h"
#include "connection/grpc_client/byte_stream.h"
#include "connection/grpc_client/channel.h"
#include "connection/sync/async_mutex.h"

namespace corvane::conn {

// Opens the one gRPC channel to the agent on first demand and hands a copy of
// it to every caller for the life of the process. The lock is held across a
// connect attempt, so one attempt runs at a time.
class ConnectionManager {
 public:
  // Makes the connector for a channel whose strand runs on `executor`.
  using ConnectorFactory = std::function<grpc::Connector(asio::any_io_executor executor)>;

  explicit ConnectionManager(ConnectorFactory connector_factory, grpc::ChannelOptions options = {});

  // The process-wide manager over the agent's pipe, created on first use.
  static ConnectionManager& global();

  // A copy of the cached channel, or a new one connected now; the channel's
  // connection runs on the executor of the caller that first connects.
  asio::awaitable<Result<grpc::Channel>> connection();

 private:
  asio::awaitable<Result<grpc::Channel>> establish_connection(asio::any_io_executor executor);

  ConnectorFactory connector_factory_;
  grpc::ChannelOptions options_;
  sync::AsyncMutex cached_client_lock_;
  std::optional<grpc::Channel> cached_client_;
};

}  // namespace corvane::conn
