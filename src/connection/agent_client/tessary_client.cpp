/*
 * Implements the TessaryService client calls. Each request is encoded into a string body, sent on
 * the channel under its method path, and the answer is decoded. Unary calls go through reply_of,
 * which keeps the metadata, and unary then drops it. Streaming calls wrap the raw stream in a
 * MessageStream, which decodes each message as it is read. decode_response is defined only here,
 * so it is explicitly instantiated for the four response types that other files use.
 */
#include "connection/agent_client/tessary_client.h"

#include <cstdint>
#include <span>

#include "connection/codec/decoder.h"
#include "connection/codec/encoder.h"

namespace corvane::agent::v1 {

namespace {

template <class Request>
std::string body_of(const Request& request) {
  const auto bytes = encode(request);
  // Copies the encoded bytes into the std::string body type that the channel calls take.
  return {bytes.begin(), bytes.end()};
}

template <class Response>
asio::awaitable<grpc::StatusOr<Reply<Response>>> reply_of(asio::awaitable<grpc::StatusOr<grpc::UnaryResponse>> call) {
  auto response = co_await std::move(call);
  // A call that failed passes its status on unchanged; decoding is tried only on a successful
  // call.
  if (!response) co_return std::move(response).error();
  auto decoded = decode_response<Response>(response->message);
  // A decode failure is already an Internal status, so callers see one error type for both kinds
  // of failure.
  if (!decoded) co_return std::move(decoded).error();
  co_return Reply<Response>{std::move(response->metadata), std::move(*decoded)};
}

template <class Response, class Request>
asio::awaitable<grpc::StatusOr<Response>> unary(grpc::Channel channel, std::string_view path,
                                                Request request) {
  auto reply = co_await reply_of<Response>(channel.unary(std::string(path), body_of(request)));
  if (!reply) co_return std::move(reply).error();
  co_return std::move(reply->message);
}

template <class Response, class Request>
asio::awaitable<grpc::StatusOr<MessageStream<Response>>> streaming(grpc::Channel channel,
                                                                   std::string_view path, Request request) {
  // Only opening the stream can fail here; each later message is decoded and can fail on its own
  // read.
  auto stream = co_await channel.server_streaming(std::string(path), body_of(request));
  if (!stream) co_return std::move(stream).error();
  co_return MessageStream<Response>(std::move(*stream));
}

}  // namespace

template <class Message>
grpc::StatusOr<Message> decode_response(const std::string& body) {
  // Views the body's characters as bytes for the decoder without copying them.
  auto decoded = decode<Message>(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  if (!decoded) return grpc::Status(grpc::StatusCode::internal, decoded.error().text());
  return std::move(*decoded);
}

// The template body exists only in this file, so any Message type not instantiated here has no
// definition to link against.
template grpc::StatusOr<HealthCheckResponse> decode_response(const std::string&);
template grpc::StatusOr<AcceptNotificationResponse> decode_response(const std::string&);
template grpc::StatusOr<WatchNotificationsResponse> decode_response(const std::string&);
template grpc::StatusOr<WatchCommandsResponse> decode_response(const std::string&);

asio::awaitable<grpc::StatusOr<HealthCheckResponse>> TessaryServiceClient::health_check(
    const HealthCheckRequest& request) const {
  return unary<HealthCheckResponse>(channel_, kHealthCheckPath, request);
}

// Unlike health_check, passes the limit and the expiry error down to the channel and keeps the
// reply's metadata.
asio::awaitable<grpc::StatusOr<Reply<HealthCheckResponse>>> TessaryServiceClient::health_check_reply(
    const HealthCheckRequest& request, std::chrono::milliseconds limit, const Error& expired) const {
  return reply_of<HealthCheckResponse>(
      channel_.unary(std::string(kHealthCheckPath), body_of(request), limit, expired));
}

asio::awaitable<grpc::StatusOr<AcceptNotificationResponse>> TessaryServiceClient::accept_notification(
    const AcceptNotificationRequest& request) const {
  return unary<AcceptNotificationResponse>(channel_, kAcceptNotificationPath, request);
}

asio::awaitable<grpc::StatusOr<MessageStream<WatchNotificationsResponse>>>
TessaryServiceClient::watch_notifications(const WatchNotificationsRequest& request) const {
  return streaming<WatchNotificationsResponse>(channel_, kWatchNotificationsPath, request);
}

asio::awaitable<grpc::StatusOr<MessageStream<WatchCommandsResponse>>> TessaryServiceClient::watch_commands(
    const WatchCommandsRequest& request) const {
  return streaming<WatchCommandsResponse>(channel_, kWatchCommandsPath, request);
}

}  // namespace corvane::agent::v1
