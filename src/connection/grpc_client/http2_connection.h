#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "connection/grpc_client/byte_stream.h"
#include "connection/grpc_client/call_state.h"
#include "connection/grpc_client/status.h"
#include "connection/grpc_client/transport_error.h"

struct nghttp2_session;

namespace corvane::grpc {

// One clear-text HTTP/2 connection driven by nghttp2. nghttp2 is not
// thread-safe, so every touch of the session happens on the connection's
// strand; callers on any thread hand their calls over with start_call().
class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  struct Settings {
    std::string authority;
    std::chrono::milliseconds setup_timeout;
    std::chrono::milliseconds keepalive_idle;
    std::chrono::milliseconds keepalive_timeout;
    std::chrono::milliseconds write_timeout;
  };

  // Sets HTTP/2 up on `stream` (preface and settings both ways) and fails
  // when the peer has not answered with its settings within the time-out.
  static asio::awaitable<Expected<std::shared_ptr<Http2Connection>, TransportError>> establish(
      asio::any_io_executor executor, std::unique_ptr<ByteStream> stream, Settings settings);

  Http2Connection(asio::any_io_executor executor, std::unique_ptr<ByteStream> stream, Settings settings);
  ~Http2Connection();
  Http2Connection(const Http2Connection&) = delete;
  Http2Connection& operator=(const Http2Connection&) = delete;

  // False once the connection was lost or the peer said it takes no new streams.
  bool accepting_calls() const { return accepting_.load(); }

  // Sends the call's request on a new stream; thread-safe. A connection that
  // takes no new streams ends the call unprocessed.
  void start_call(std::shared_ptr<CallState> call);

  // Resets the call's stream unless it already ended; thread-safe.
  void cancel_call(std::shared_ptr<CallState> call);

  // The call's reader took `bytes` of its messages: the peer may send as
  // much again. Thread-safe.
  void credit_call(std::shared_ptr<CallState> call, std::size_t bytes);

  // The caller is done with the call: resets it unless it ended, and gives
  // the windows back whatever it left unread. Thread-safe.
  void release_call(std::shared_ptr<CallState> call);

  // Closes the connection; calls in flight fail. Thread-safe.
  void shutdown();

  // Closes the connection for `reason`: calls in flight fail with Unavailable.
  // Thread-safe.
  void retire(Error reason);

 private:
  friend struct Http2Callbacks;

  std::optional<Error> create_session();
  asio::awaitable<std::optional<TransportError>> handshake();
  // Each loop keeps the connection alive while it runs.
  asio::awaitable<void> read_loop(std::shared_ptr<Http2Connection> keep_alive);
  asio::awaitable<void> write_loop(std::shared_ptr<Http2Connection> keep_alive);
  // Pings the peer whenever it has been quiet for keepalive_idle; each read
  // moves that deadline on.
  asio::awaitable<void> keepalive_loop(std::shared_ptr<Http2Connection> keep_alive);
  void bound_write();
  void flush();
  void fail_connection(Error reason);
  void end_if_finished();
  static Status connection_lost(const Error& reason);
  void give_back(CallState& call, std::size_t bytes);
  void submit(const std::shared_ptr<CallState>& call);
  void end_call(CallState& call, Status status, bool unprocessed = false);
  void end_from_trailers(CallState& call);
  void close_if_drained();
  std::shared_ptr<CallState> find(std::int32_t stream_id);

  asio::strand<asio::any_io_executor> strand_;
  std::unique_ptr<ByteStream> stream_;
  Settings settings_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::shared_ptr<CallState>> calls_;
  asio::steady_timer setup_timer_;
  asio::steady_timer keepalive_timer_;
  asio::steady_timer write_timer_;
  std::chrono::steady_clock::time_point last_read_;
  std::uint64_t writes_done_ = 0;
  bool ping_answered_ = false;
  // While a keep-alive PING waits for its answer, reads leave its timer alone.
  bool pinging_ = false;
  bool settings_received_ = false;
  bool writing_ = false;
  bool closed_ = false;
  std::optional<Error> failure_;
  std::optional<Error> session_error_;  // why nghttp2 sent GOAWAY, if it did
  std::optional<Error> goaway_;         // the peer's GOAWAY, if it sent one
  std::atomic<bool> accepting_{true};
};

}  // namespace corvane::grpc
