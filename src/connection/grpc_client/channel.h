#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "connection/grpc_client/byte_stream.h"
#include "connection/grpc_client/status.h"
#include "connection/grpc_client/transport_error.h"

namespace corvane::grpc {

class ChannelCore;
class Http2Connection;
struct CallState;

struct ChannelOptions {
  // Every request's :authority; the scheme is always http.
  std::string authority = "[::]:50051";
  // How long the peer may take to set HTTP/2 up on a freshly opened stream.
  std::chrono::milliseconds setup_timeout{5000};
  // After this long without a byte from the peer a PING goes out, and a PING
  // not answered within keepalive_timeout ends the connection: an agent that
  // froze with its socket open would otherwise hold the link for good.
  std::chrono::milliseconds keepalive_idle{10000};
  std::chrono::milliseconds keepalive_timeout{5000};
  // A write that the peer does not take within this bound ends the connection.
  std::chrono::milliseconds write_timeout{10000};
};

// A unary call's answer: its one message body and the metadata of its
// headers and trailers.
struct UnaryResponse {
  std::string message;
  Metadata metadata;
};

// A call in flight on its HTTP/2 stream. Destroying it before the call ended
// resets the stream, so a cancelled wait leaves nothing open on the peer; the
// peer may send only as much as the reader has not taken yet.
class Call {
 public:
  Call(std::shared_ptr<Http2Connection> connection, std::shared_ptr<CallState> state);
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) noexcept = default;
  ~Call();

  // Waits for the response headers; the status when the call failed first.
  asio::awaitable<std::optional<Status>> wait_for_headers();

  // The next message, nullopt at the end of the stream, or the status that
  // ended it; after the end or a failure every further read gives nullopt.
  asio::awaitable<StatusOr<std::optional<std::string>>> next_message();

  // Exactly one message followed by an OK status, with the call's metadata.
  asio::awaitable<StatusOr<UnaryResponse>> single_message();

  // Cancels the call when `timer` expires; the timer may outlive the call.
  void cancel_on_expiry(asio::steady_timer& timer) const;

  // The connection the call runs on.
  const std::shared_ptr<Http2Connection>& connection() const { return connection_; }

  // Whether the call failed before the peer processed it, so that it may be
  // made again on another connection.
  bool unprocessed() const;

 private:
  // Hands the bytes of taken messages back to the peer's windows, in batches.
  void took(std::size_t message_length);

  std::shared_ptr<Http2Connection> connection_;
  std::shared_ptr<CallState> state_;
  std::size_t taken_unreported_ = 0;
  bool finished_ = false;
};

// A server stream's messages in order.
class ResponseStream {
 public:
  explicit ResponseStream(Call call) : call_(std::move(call)) {}
  asio::awaitable<StatusOr<std::optional<std::string>>> next() { return call_.next_message(); }

 private:
  Call call_;
};

// A cheap, copyable handle to one HTTP/2 connection that all copies share.
// When the connection is lost, the next call runs the connector again (one
// attempt at a time); a failed attempt fails only that call. After a GOAWAY
// new calls go to a new connection while the old one finishes its streams.
class Channel {
 public:
  // Opens the stream with `connector` and sets HTTP/2 up on it before returning.
  // `options` has no default: GCC 12 mis-destroys a defaulted braced argument
  // of a coroutine, so callers pass a named value.
  static asio::awaitable<Expected<Channel, TransportError>> connect(asio::any_io_executor executor,
                                                                    Connector connector,
                                                                    ChannelOptions options);

  // Sends one message body to `path` and returns the response.
  asio::awaitable<StatusOr<UnaryResponse>> unary(std::string path, std::string request) const;

  // The same within `limit`, connecting included. When it passes first, the
  // call is cancelled where it stands (its stream reset), the connection it
  // ran on is retired for `expired` (its other calls fail with Unavailable)
  // and the result is DeadlineExceeded with `expired`'s text: a peer that
  // cannot answer in time may hold its socket open for good. Other
  // connections, the current one included, are left alone, and so is every
  // connection when the time ran out before the call started (while it
  // waited for another caller's connect).
  asio::awaitable<StatusOr<UnaryResponse>> unary(std::string path, std::string request,
                                                 std::chrono::milliseconds limit, Error expired) const;

  // Sends one message body to `path` and waits for the response headers.
  asio::awaitable<StatusOr<ResponseStream>> server_streaming(std::string path, std::string request) const;

  // Where the channel's connections run: a caller that runs a whole call
  // there crosses threads once, not at each step of the call.
  const asio::any_io_executor& executor() const;

  friend bool operator==(const Channel& a, const Channel& b) { return a.core_ == b.core_; }

 private:
  // A unary call's bound: the timer that cancels the call when the deadline
  // passes, and the connection its last attempt ran on.
  struct CallLimit {
    CallLimit(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point when)
        : deadline(when), timer(executor, when) {}

    std::chrono::steady_clock::time_point deadline;
    asio::steady_timer timer;
    std::shared_ptr<Http2Connection> ran_on;
  };

  explicit Channel(std::shared_ptr<ChannelCore> core) : core_(std::move(core)) {}
  // Connecting, when there is no live connection, ends by `deadline`.
  asio::awaitable<StatusOr<Call>> start(std::string path, std::string request,
                                        std::chrono::steady_clock::time_point deadline) const;
  // A call not processed by a peer that is going away is made again; each
  // attempt is bounded by `limit`, if any.
  asio::awaitable<StatusOr<UnaryResponse>> unary_attempts(std::string path, std::string request,
                                                          CallLimit* limit) const;

  std::shared_ptr<ChannelCore> core_;
};

}  // namespace corvane::grpc
