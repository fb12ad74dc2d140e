/*
 * Builds and parses gRPC's length-prefixed message framing. frame_message puts the five-byte
 * prefix in front of a body. MessageDeframer carries a partial prefix or body from one DATA chunk
 * to the next, so messages split anywhere still come out whole.
 */
#include "connection/grpc_client/framing.h"

#include <algorithm>

namespace corvane::grpc {

std::string frame_message(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string framed;
  framed.reserve(5 + body.size());
  framed += '\0';
  // Big-endian length: a 300-byte body gives the bytes 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) framed += static_cast<char>((length >> shift) & 0xFFu);
  framed += body;
  return framed;
}

std::optional<Status> MessageDeframer::feed(std::string_view chunk, std::deque<std::string>& messages) {
  while (!chunk.empty()) {
    if (!expecting_body_) {
      const std::size_t take = std::min(chunk.size(), sizeof header_ - header_filled_);
      std::copy_n(chunk.data(), take, header_ + header_filled_);
      header_filled_ += take;
      chunk.remove_prefix(take);
      // A prefix cut across chunks waits here, partly filled, for the next feed.
      if (header_filled_ < sizeof header_) break;
      header_filled_ = 0;
      const unsigned flag = header_[0];
      if (flag == 1) {
        return Status(StatusCode::internal,
                      "protocol error: received a compressed message, but no compression was negotiated");
      }
      if (flag != 0) {
        return Status(StatusCode::internal,
                      fmt::format("protocol error: invalid compression flag: {}", flag));
      }
      const std::uint32_t length = (std::uint32_t{header_[1]} << 24) | (std::uint32_t{header_[2]} << 16) |
                                   (std::uint32_t{header_[3]} << 8) | std::uint32_t{header_[4]};
      // A declared length above the limit fails before any reserve, so no room is made for it; the
      // 64-bit widening keeps the comparison exact for any size_t width.
      if (std::uint64_t{length} > std::uint64_t{limit_}) {
        return Status(
            StatusCode::out_of_range,
            fmt::format("Error, decoded message length too large: found {} bytes, the limit is: {} bytes",
                        length, limit_));
      }
      body_length_ = length;
      body_.clear();
      body_.reserve(body_length_);
      expecting_body_ = true;
    }
    // A zero-length body completes right here, even with no input left, and gives an empty
    // message.
    const std::size_t take = std::min(chunk.size(), body_length_ - body_.size());
    body_.append(chunk.data(), take);
    chunk.remove_prefix(take);
    if (body_.size() == body_length_) {
      messages.push_back(std::move(body_));
      // Cleared after the move, so the next message starts from a known empty string.
      body_ = std::string();
      expecting_body_ = false;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::grpc
