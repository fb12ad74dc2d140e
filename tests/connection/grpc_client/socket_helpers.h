#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "connection/grpc_client/byte_stream.h"
#include "connection/transport/local_pipe.h"

namespace corvane::grpc {

// Connects to the Unix socket at `path`, anew at every run.
inline Connector socket_connector(asio::any_io_executor executor, std::string path) {
  return [executor, path]() -> asio::awaitable<Result<std::unique_ptr<ByteStream>>> {
    co_return transport::open_local_pipe(executor, path);
  };
}

// Waits (briefly, polling) until `condition` holds.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace corvane::grpc
