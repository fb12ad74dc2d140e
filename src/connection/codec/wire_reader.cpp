/*
 * Decodes the protobuf wire format from one byte span through a cursor that only moves forward, so
 * each call consumes exactly the bytes it reads. read_key splits a varint key into field number
 * and wire type, read_length and read_bytes handle length-delimited values, and skip_field and
 * skip_group step over unknown fields, groups included. Each nested group spends one level of the
 * nesting budget. Every failure comes back as a DecodeError rather than being thrown, and the
 * caller stops at the first one.
 */
#include "connection/codec/wire_reader.h"

#include <array>
#include <limits>
#include <string>

namespace corvane::agent::v1 {
namespace {

constexpr std::size_t kMaxVarintBytes = 10;
// Indexed by the numeric wire type, so the order must match WireType's values 0 to 5.
constexpr std::array<std::string_view, 6> kWireTypeNames = {"Varint",     "SixtyFourBit", "LengthDelimited",
                                                            "StartGroup", "EndGroup",     "ThirtyTwoBit"};

}  // namespace

std::string_view wire_type_name(WireType type) {
  return kWireTypeNames[static_cast<std::size_t>(type)];
}

DecodeFailure expect_wire_type(WireType expected, WireType actual) {
  if (actual == expected) return std::nullopt;
  return DecodeError("invalid wire type: " + std::string(wire_type_name(actual)) + " (expected " +
                     std::string(wire_type_name(expected)) + ")");
}

DecodeFailure WireReader::read_varint(std::uint64_t& value) {
  value = 0;
  // Seven payload bits per byte, least significant group first: 0x96 0x01 gives 0x16 | (0x01 << 7)
  // = 150. Running out of buffer, or ten bytes that all have the high bit set, ends the loop as a
  // failure, and value may then hold partial bits.
  for (std::size_t index = 0; index < kMaxVarintBytes && next_ != end_; ++index) {
    const std::uint8_t byte = *next_++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
    if (byte < 0x80) {
      // The tenth byte holds the 64th bit alone; anything more overflows.
      if (index == kMaxVarintBytes - 1 && byte > 1) return DecodeError("invalid varint");
      return std::nullopt;
    }
  }
  return DecodeError("invalid varint");
}

DecodeFailure WireReader::read_key(std::uint32_t& field, WireType& type) {
  std::uint64_t key = 0;
  if (auto failure = read_varint(key)) return failure;
  if (key > std::numeric_limits<std::uint32_t>::max()) {
    return DecodeError("invalid key value: " + std::to_string(key));
  }
  // The low three bits are the wire type and the rest is the field number: key 0x0A gives field 1,
  // LengthDelimited. The values 6 and 7 have no WireType.
  const auto type_value = static_cast<std::uint8_t>(key & 7);
  if (type_value > static_cast<std::uint8_t>(WireType::ThirtyTwoBit)) {
    return DecodeError("invalid wire type value: " + std::to_string(type_value));
  }
  field = static_cast<std::uint32_t>(key >> 3);
  if (field == 0) return DecodeError("invalid tag value: 0");
  type = static_cast<WireType>(type_value);
  return std::nullopt;
}

DecodeFailure WireReader::read_length(std::size_t& length) {
  std::uint64_t declared = 0;
  if (auto failure = read_varint(declared)) return failure;
  // Compared before narrowing, so a huge length cannot wrap on a 32-bit target.
  if (declared > remaining()) return DecodeError("buffer underflow");
  length = static_cast<std::size_t>(declared);
  return std::nullopt;
}

DecodeFailure WireReader::read_bytes(std::string_view& bytes) {
  std::size_t length = 0;
  if (auto failure = read_length(length)) return failure;
  // The view points into the reader's buffer, so it stays valid only as long as that buffer does.
  bytes = std::string_view(reinterpret_cast<const char*>(next_), length);
  next_ += length;
  return std::nullopt;
}

DecodeFailure WireReader::skip_bytes(std::uint64_t count) {
  if (count > remaining()) return DecodeError("buffer underflow");
  next_ += static_cast<std::size_t>(count);
  return std::nullopt;
}

DecodeFailure WireReader::skip_field(WireType type, std::uint32_t field, NestingBudget budget) {
  std::uint64_t ignored = 0;
  switch (type) {
    case WireType::Varint:
      return read_varint(ignored);
    case WireType::SixtyFourBit:
      return skip_bytes(8);
    case WireType::ThirtyTwoBit:
      return skip_bytes(4);
    case WireType::LengthDelimited:
      if (auto failure = read_varint(ignored)) return failure;
      return skip_bytes(ignored);
    case WireType::StartGroup:
      return skip_group(field, budget);
    case WireType::EndGroup:
      break;
  }
  return DecodeError("unexpected end group tag");
}

DecodeFailure WireReader::skip_group(std::uint32_t field, NestingBudget budget) {
  // Keys are read one by one until the EndGroup with this group's own field number. A different
  // number, or the end of the buffer, is a failure, and each group nested inside costs one more
  // level.
  if (budget == 0) return DecodeError("recursion limit reached");
  for (;;) {
    std::uint32_t inner_field = 0;
    WireType inner_type = WireType::Varint;
    if (auto failure = read_key(inner_field, inner_type)) return failure;
    if (inner_type == WireType::EndGroup) {
      if (inner_field != field) return DecodeError("unexpected end group tag");
      return std::nullopt;
    }
    if (auto failure = skip_field(inner_type, inner_field, budget - 1)) return failure;
  }
}

}  // namespace corvane::agent::v1
