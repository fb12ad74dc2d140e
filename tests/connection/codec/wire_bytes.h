#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "connection/codec/debug_form.h"

namespace corvane::agent::v1 {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes repeated(std::size_t count, std::uint8_t byte) {
  return Bytes(count, byte);
}

inline Bytes varint(std::uint64_t value) {
  Bytes out;
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
  out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

// A length-delimited field: its key byte, the body's length and the body.
inline Bytes delimited(std::uint8_t key, const Bytes& body) {
  return cat({{key}, varint(body.size()), body});
}

inline Bytes text(const std::string& value) {
  return Bytes(value.begin(), value.end());
}

// `depth` nested groups of field `field`, empty inside.
inline Bytes nested_groups(std::size_t depth, std::uint32_t field) {
  const auto start = static_cast<std::uint8_t>(field << 3 | 3);
  const auto end = static_cast<std::uint8_t>(field << 3 | 4);
  return cat({repeated(depth, start), repeated(depth, end)});
}

// Lets GoogleTest print messages in their debug form.
template <class Message>
requires requires(const Message& message) {
  debug_form(message);
}
void PrintTo(const Message& message, std::ostream* out) {
  *out << debug_form(message);
}

}  // namespace corvane::agent::v1
