#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "connection/grpc_client/framing.h"
#include "connection/grpc_client/status.h"

namespace corvane::grpc {

// One call on one HTTP/2 stream. The connection's driver fills it on its
// strand; the caller waits on `bell` and takes what was published under
// `mutex`.
struct CallState {
  CallState(const asio::any_io_executor& executor, std::string call_path, std::string framed_request)
      : path(std::move(call_path)), request(std::move(framed_request)), bell(executor, 1) {}

  const std::string path;
  const std::string request;

  // Touched only by the driver, on its strand.
  std::size_t request_sent = 0;
  std::int32_t stream_id = -1;
  bool response_headers_seen = false;
  int http_status = 0;
  std::optional<std::int64_t> grpc_status;
  std::string grpc_message;
  std::string details;
  Metadata metadata;
  MessageDeframer deframer;
  bool peer_ended = false;  // the peer closed its side of the stream
  bool ended = false;

  // Published to the caller.
  std::mutex mutex;
  std::deque<std::string> messages;
  bool headers_received = false;
  std::optional<Status> final_status;
  asio::experimental::concurrent_channel<void(std::error_code, bool)> bell;

  void ring() { bell.try_send(std::error_code{}, true); }
};

}  // namespace corvane::grpc
