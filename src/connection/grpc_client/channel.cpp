/*
 * Channel and Call sit on a ChannelCore that all copies share. ready_connection reuses the current
 * Http2Connection or, one caller at a time under an async mutex, runs the connector and sets
 * HTTP/2 up on the new stream. start puts a CallState on that connection. Call then takes what the
 * connection's driver publishes under the state's mutex, wakes on the state's bell, and hands
 * consumed bytes back in batches. unary and server_streaming try a call again, within three
 * attempts, when it comes back unprocessed; the bounded unary uses one timer that cancels each
 * attempt's call and, once the deadline passes, retires the connection the last attempt ran on.
 */
#include "connection/grpc_client/channel.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "connection/grpc_client/call_state.h"
#include "connection/grpc_client/channel_core.h"
#include "connection/grpc_client/framing.h"

namespace corvane::grpc {

namespace {

// A call that a connection refused unprocessed goes to the next connection,
// within this many attempts in all.
constexpr int kAttemptsOfAnUnprocessedCall = 3;

Status cancelled() {
  return Status(StatusCode::cancelled, "the call was cancelled");
}

}  // namespace

// Only the current connection is shut down here; one that was replaced is left to close itself
// once its streams end.
ChannelCore::~ChannelCore() {
  if (current_) current_->shutdown();
}

std::shared_ptr<Http2Connection> ChannelCore::live_connection() {
  std::lock_guard lock(current_mutex_);
  // A connection that no longer accepts calls counts as absent, so the caller goes on to open a
  // new one.
  if (current_ && current_->accepting_calls()) return current_;
  return nullptr;
}

asio::awaitable<Expected<std::shared_ptr<Http2Connection>, TransportError>> ChannelCore::ready_connection(
    std::chrono::steady_clock::time_point deadline) {
  if (auto live = live_connection()) co_return live;
  // Another caller may hold the lock for a whole set-up time-out: the wait
  // for it counts against this caller's deadline too.
  auto attempt = co_await connecting_.lock_until(deadline);
  const auto out_of_time = [] {
    return TransportError{TransportError::Kind::timed_out, Error("no time was left to connect")};
  };
  // lock_until gives nothing when the deadline passed before the lock came free.
  if (!attempt) co_return out_of_time();
  // Whoever held the lock before may have connected already.
  if (auto live = live_connection()) co_return live;
  // Rounded up, so 0.4 ms left becomes 1 ms and still allows an attempt instead of counting as
  // zero.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left <= std::chrono::milliseconds::zero()) co_return out_of_time();
  auto stream = co_await connector_();
  if (!stream) co_return TransportError{TransportError::Kind::connect, std::move(stream).error()};
  // A named value, not a braced temporary: GCC 12 mis-copies braced
  // aggregates into coroutine parameters.
  const Http2Connection::Settings settings{options_.authority, std::min(options_.setup_timeout, left),
                                           options_.keepalive_idle, options_.keepalive_timeout,
                                           options_.write_timeout};
  // Set-up gets the smaller of setup_timeout and the time left: with 5000 ms configured and 1200
  // ms left, it gets 1200 ms.
  auto connection = co_await Http2Connection::establish(executor_, std::move(*stream), settings);
  if (!connection) co_return std::move(connection).error();
  // The connection replaced is lost already, or finishing its own streams
  // after a GOAWAY: it closes itself once they end.
  std::lock_guard lock(current_mutex_);
  // Swapped under the mutex, so live_connection sees either the old pointer or the new one.
  current_ = *connection;
  co_return current_;
}

asio::awaitable<Expected<Channel, TransportError>> Channel::connect(asio::any_io_executor executor,
                                                                    Connector connector,
                                                                    ChannelOptions options) {
  auto core = std::make_shared<ChannelCore>(std::move(executor), std::move(connector), std::move(options));
  // The first connect has no caller deadline; only setup_timeout bounds the HTTP/2 set-up.
  auto connection = co_await core->ready_connection(std::chrono::steady_clock::time_point::max());
  if (!connection) co_return std::move(connection).error();
  co_return Channel(std::move(core));
}

const asio::any_io_executor& Channel::executor() const {
  return core_->executor();
}

asio::awaitable<StatusOr<Call>> Channel::start(std::string path, std::string request,
                                               std::chrono::steady_clock::time_point deadline) const {
  auto connection = co_await core_->ready_connection(deadline);
  if (!connection) {
    // A transport failure becomes Unknown, and the transport error is kept as its source.
    auto error = connection.error().to_error();
    co_return Status(StatusCode::unknown, fmt::format("Service was not ready: {}", error.text()))
        .with_source(std::move(error));
  }
  // A call whose time ran out while it waited never used the connection: it
  // tells nothing about the peer, and the connection is left alone.
  if (std::chrono::steady_clock::now() >= deadline)
    co_return Status(StatusCode::deadline_exceeded, "the call's time ran out before it started");
  // The request is framed once, and CallState keeps it for the driver to send.
  auto state = std::make_shared<CallState>(core_->executor(), std::move(path), frame_message(request));
  (*connection)->start_call(state);
  // The Call holds its own reference, so the connection outlives a later replacement by the
  // channel.
  co_return Call(std::move(*connection), std::move(state));
}

asio::awaitable<StatusOr<UnaryResponse>> Channel::unary(std::string path, std::string request) const {
  co_return co_await unary_attempts(std::move(path), std::move(request), nullptr);
}

asio::awaitable<StatusOr<UnaryResponse>> Channel::unary(std::string path, std::string request,
                                                        std::chrono::milliseconds limit,
                                                        Error expired) const {
  // One timer beside the calls, rather than a second task raced against them.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto executor = co_await asio::this_coro::executor;
  CallLimit bound(executor, deadline);
  auto response = co_await unary_attempts(std::move(path), std::move(request), &bound);
  // Cancelled first, so a wait still pending cannot call cancel_call after the result is in.
  bound.timer.cancel();
  // A result that arrived counts even past the deadline. An error while time remained is not an
  // expiry and is returned as it is.
  if (response || std::chrono::steady_clock::now() < deadline) co_return response;
  // Only the connection that failed to answer: after a GOAWAY it is not the
  // current one, which may be serving well.
  if (bound.ran_on) bound.ran_on->retire(expired);
  co_return Status(StatusCode::deadline_exceeded, expired.text());
}

asio::awaitable<StatusOr<UnaryResponse>> Channel::unary_attempts(std::string path, std::string request,
                                                                 CallLimit* limit) const {
  const auto deadline = limit != nullptr ? limit->deadline : std::chrono::steady_clock::time_point::max();
  for (int attempt = 1;; ++attempt) {
    // Only a connection that this attempt used may be retired for it.
    if (limit != nullptr) limit->ran_on = nullptr;
    auto call = co_await start(path, request, deadline);
    if (!call) co_return std::move(call).error();
    if (limit != nullptr) {
      limit->ran_on = call->connection();
      // Each attempt adds another wait on the same timer, so expiry cancels whichever call is
      // still open.
      call->cancel_on_expiry(limit->timer);
    }
    auto response = co_await call->single_message();
    // Attempts 1 and 2 come round again when they are refused unprocessed; attempt 3 returns
    // whatever it got.
    if (response || !call->unprocessed() || attempt == kAttemptsOfAnUnprocessedCall) co_return response;
  }
}

asio::awaitable<StatusOr<ResponseStream>> Channel::server_streaming(std::string path,
                                                                    std::string request) const {
  for (int attempt = 1;; ++attempt) {
    // Server streams have no deadline here; connecting is bounded only by the set-up time-out.
    auto call = co_await start(path, request, std::chrono::steady_clock::time_point::max());
    if (!call) co_return std::move(call).error();
    auto failure = co_await call->wait_for_headers();
    if (!failure) co_return ResponseStream(std::move(*call));
    if (!call->unprocessed() || attempt == kAttemptsOfAnUnprocessedCall) co_return std::move(*failure);
  }
}

Call::Call(std::shared_ptr<Http2Connection> connection, std::shared_ptr<CallState> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}

Call::~Call() {
  // A moved-from Call has a null state_ and releases nothing.
  if (state_) connection_->release_call(state_);
}

void Call::cancel_on_expiry(asio::steady_timer& timer) const {
  // The lambda holds shared pointers, so it stays valid after the Call is gone. Cancelling the
  // timer passes an error, and nothing is cancelled then.
  timer.async_wait([connection = connection_, state = state_](std::error_code expired) {
    if (!expired) connection->cancel_call(state);
  });
}

void Call::took(std::size_t message_length) {
  // The prefix counts too, since it travelled in the DATA bytes: a 100-byte message adds 105, and
  // credit goes out once 65536 have gathered.
  taken_unreported_ += kMessagePrefixLength + message_length;
  if (taken_unreported_ < kCreditBatch) return;
  connection_->credit_call(state_, taken_unreported_);
  taken_unreported_ = 0;
}

bool Call::unprocessed() const {
  const std::lock_guard lock(state_->mutex);
  return state_->unprocessed;
}

asio::awaitable<std::optional<Status>> Call::wait_for_headers() {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      // A queued message counts as proof that headers came.
      if (state_->headers_received || !state_->messages.empty()) co_return std::nullopt;
      if (state_->final_status) {
        // An OK end without headers still succeeds here; next_message then reports the end of the
        // stream.
        if (state_->final_status->code() == StatusCode::ok) co_return std::nullopt;
        // Set so that later reads give nullopt instead of the failure again.
        finished_ = true;
        co_return *state_->final_status;
      }
    }
    // The bell holds at most one ring, so several publications wake the caller once; the loop then
    // reads everything again under the lock.
    auto [ec, rung] = co_await state_->bell.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      // An error from the bell ends the wait: the call is cancelled on its connection and the
      // caller sees Cancelled.
      connection_->cancel_call(state_);
      co_return cancelled();
    }
  }
}

asio::awaitable<StatusOr<std::optional<std::string>>> Call::next_message() {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (finished_) co_return std::optional<std::string>();
      if (!state_->messages.empty()) {
        auto message = std::move(state_->messages.front());
        state_->messages.pop_front();
        // Credit is counted when the caller takes a message, not when it arrives, so an unread
        // backlog keeps the peer's window closed.
        took(message.size());
        co_return std::optional<std::string>(std::move(message));
      }
      if (state_->final_status) {
        finished_ = true;
        // The end status is reported once; every later read gives an empty end.
        if (state_->final_status->code() == StatusCode::ok) co_return std::optional<std::string>();
        co_return *state_->final_status;
      }
    }
    auto [ec, rung] = co_await state_->bell.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      finished_ = true;
      connection_->cancel_call(state_);
      co_return cancelled();
    }
  }
}

asio::awaitable<StatusOr<UnaryResponse>> Call::single_message() {
  auto first = co_await next_message();
  if (!first) co_return std::move(first).error();
  if (!first->has_value()) co_return Status(StatusCode::internal, "protocol error: missing response message");
  // A unary call needs exactly two reads: one message, then the OK end as nullopt.
  auto second = co_await next_message();
  if (!second) co_return std::move(second).error();
  if (second->has_value())
    co_return Status(StatusCode::internal, "protocol error: more than one response message");
  // The stream ended with an OK status, which carries the call's metadata.
  const std::lock_guard lock(state_->mutex);
  // The OK end means final_status is set by now; the empty Metadata is only a fallback.
  co_return UnaryResponse{std::move(**first),
                          state_->final_status ? state_->final_status->metadata() : Metadata{}};
}

}  // namespace corvane::grpc
