#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>

#include "connection/grpc_client/channel.h"
#include "connection/grpc_client/http2_connection.h"
#include "connection/sync/async_mutex.h"

namespace corvane::grpc {

// What all copies of a Channel share: the connector and the current connection.
class ChannelCore {
 public:
  ChannelCore(asio::any_io_executor executor, Connector connector, ChannelOptions options)
      : executor_(std::move(executor)), connector_(std::move(connector)), options_(std::move(options)) {}
  ~ChannelCore();
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  // The live connection, or a new one when there is none or it was lost; a
  // new connection's set-up ends by `deadline`.
  asio::awaitable<Expected<std::shared_ptr<Http2Connection>, TransportError>> ready_connection(
      std::chrono::steady_clock::time_point deadline);

  const asio::any_io_executor& executor() const { return executor_; }

 private:
  std::shared_ptr<Http2Connection> live_connection();

  asio::any_io_executor executor_;
  Connector connector_;
  ChannelOptions options_;
  sync::AsyncMutex connecting_;
  std::mutex current_mutex_;
  std::shared_ptr<Http2Connection> current_;
};

}  // namespace corvane::grpc
