#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "connection/codec/messages.h"
#include "connection/grpc_client/channel.h"
#include "connection/grpc_client/status.h"

namespace corvane::agent::v1 {

inline constexpr std::string_view kHealthCheckPath = "/agent.v1.TessaryService/HealthCheck";
inline constexpr std::string_view kAcceptNotificationPath = "/agent.v1.TessaryService/AcceptNotification";
inline constexpr std::string_view kWatchNotificationsPath = "/agent.v1.TessaryService/WatchNotifications";
inline constexpr std::string_view kWatchCommandsPath = "/agent.v1.TessaryService/WatchCommands";

// Decodes a response body; a failure is an Internal status with the codec's text.
template <class Message>
grpc::StatusOr<Message> decode_response(const std::string& body);

// A server stream of agent.v1 messages.
template <class Message>
class MessageStream {
 public:
  explicit MessageStream(grpc::ResponseStream stream) : stream_(std::move(stream)) {}

  // The next message, nullopt once the agent ended the stream, or the status
  // that failed this read (a decode failure fails only that read).
  asio::awaitable<grpc::StatusOr<std::optional<Message>>> message() {
    auto body = co_await stream_.next();
    if (!body) co_return std::move(body).error();
    if (!body->has_value()) co_return std::optional<Message>();
    auto decoded = decode_response<Message>(**body);
    if (!decoded) co_return std::move(decoded).error();
    co_return std::optional<Message>(std::move(*decoded));
  }

 private:
  grpc::ResponseStream stream_;
};

// A unary call's answer with the metadata the agent sent along.
template <class Message>
struct Reply {
  grpc::Metadata metadata;
  Message message;
};

// The agent.v1.TessaryService client over a channel copy. No metadata, no
// deadline, no compression: a call waits as long as the agent takes.
class TessaryServiceClient {
 public:
  explicit TessaryServiceClient(grpc::Channel channel) : channel_(std::move(channel)) {}

  asio::awaitable<grpc::StatusOr<HealthCheckResponse>> health_check(const HealthCheckRequest& request) const;
  // Within `limit`, connecting included: past it the call is cancelled, the
  // connection it ran on is retired for `expired` and the result is
  // DeadlineExceeded with `expired`'s text.
  asio::awaitable<grpc::StatusOr<Reply<HealthCheckResponse>>> health_check_reply(
      const HealthCheckRequest& request, std::chrono::milliseconds limit, const Error& expired) const;
  asio::awaitable<grpc::StatusOr<AcceptNotificationResponse>> accept_notification(
      const AcceptNotificationRequest& request) const;
  asio::awaitable<grpc::StatusOr<MessageStream<WatchNotificationsResponse>>> watch_notifications(
      const WatchNotificationsRequest& request) const;
  asio::awaitable<grpc::StatusOr<MessageStream<WatchCommandsResponse>>> watch_commands(
      const WatchCommandsRequest& request) const;

  const grpc::Channel& channel() const { return channel_; }

 private:
  grpc::Channel channel_;
};

}  // namespace corvane::agent::v1
