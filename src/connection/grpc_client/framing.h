#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "connection/grpc_client/status.h"

namespace corvane::grpc {

// The largest message body the client accepts.
inline constexpr std::size_t kMaxReceiveMessageLength = 4 * 1024 * 1024;

// The compressed flag and the length in front of every message body.
inline constexpr std::size_t kMessagePrefixLength = 5;

// A message body behind its five-byte gRPC prefix: compressed flag 0, then
// the length in four bytes, big-endian.
std::string frame_message(std::string_view body);

// Cuts a response's DATA bytes into message bodies. Each length is checked
// against the limit before any room is made for the body.
class MessageDeframer {
 public:
  explicit MessageDeframer(std::size_t limit = kMaxReceiveMessageLength) : limit_(limit) {}

  // Appends every message completed by `chunk` to `messages`; returns the
  // status that makes the rest of the response unreadable, if any.
  std::optional<Status> feed(std::string_view chunk, std::deque<std::string>& messages);

  // True when the bytes so far end inside a message.
  bool mid_message() const { return header_filled_ > 0 || expecting_body_; }

 private:
  std::size_t limit_;
  unsigned char header_[kMessagePrefixLength] = {};
  std::size_t header_filled_ = 0;
  bool expecting_body_ = false;
  std::size_t body_length_ = 0;
  std::string body_;
};

}  // namespace corvane::grpc
