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

// The reader hands the bytes of the messages it took back to the connection
// in batches of at least this size (and all at once when it is done).
inline constexpr std::size_t kCreditBatch = 64 * 1024;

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
  std::optional<std::string> content_type;
  std::optional<std::string> grpc_status;  // as the trailers gave it
  std::string grpc_message;
  std::string details;
  Metadata metadata;
  MessageDeframer deframer;
  bool peer_ended = false;  // the peer closed its side of the stream
  bool ended = false;
  bool released = false;  // the caller is done: nothing more will be read
  // DATA bytes received on the stream, and those handed back to the peer's
  // windows; what lies between is buffered here.
  std::size_t received_bytes = 0;
  std::size_t credited_bytes = 0;

  // Published to the caller.
  std::mutex mutex;
  std::deque<std::string> messages;
  bool headers_received = false;
  std::optional<Status> final_status;
  // The peer never processed the call (a GOAWAY came first): it may go to
  // another connection.
  bool unprocessed = false;
  asio::experimental::concurrent_channel<void(std::error_code, bool)> bell;

  void ring() { bell.try_send(std::error_code{}, true); }
};

}  // namespace corvane::grpc
