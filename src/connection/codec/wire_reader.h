#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "connection/codec/decode_error.h"

namespace corvane::agent::v1 {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

std::string_view wire_type_name(WireType type);

// "invalid wire type: {actual} (expected {expected})" unless they match.
DecodeFailure expect_wire_type(WireType expected, WireType actual);

// How many more levels of nested messages and groups may be entered.
using NestingBudget = int;
inline constexpr NestingBudget kNestingBudget = 100;

// Reads protobuf wire format from one buffer. A nested message does not get a
// buffer of its own: its fields are read from the whole buffer and the caller
// checks afterwards that they ended exactly at the message's declared length,
// so a length that runs past the end of the buffer is told apart from one that
// only runs past its enclosing message.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes)
      : next_(bytes.data()), end_(next_ + bytes.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }

  DecodeFailure read_varint(std::uint64_t& value);
  DecodeFailure read_key(std::uint32_t& field, WireType& type);

  // The length varint of a length-delimited value, checked against what is
  // left of the buffer.
  DecodeFailure read_length(std::size_t& length);

  // The bytes of a length-delimited value.
  DecodeFailure read_bytes(std::string_view& bytes);

  // Skips the value of an unknown field whose key has just been read.
  DecodeFailure skip_field(WireType type, std::uint32_t field, NestingBudget budget);

 private:
  DecodeFailure skip_bytes(std::uint64_t count);
  DecodeFailure skip_group(std::uint32_t field, NestingBudget budget);

  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

}  // namespace corvane::agent::v1
