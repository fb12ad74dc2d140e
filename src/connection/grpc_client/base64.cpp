/*
 * Decodes base64 by turning each character into six bits and writing out a byte whenever eight or
 * more bits have built up; both the standard and the URL-safe alphabets are accepted.
 */
#include "connection/grpc_client/base64.h"

#include <cstdint>

namespace corvane::grpc {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    const int value = sextet(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      // After two sextets 12 bits are pending: the top eight become a byte and 4 remain. Bits left
      // over at the end, fewer than eight, are dropped.
      out += static_cast<char>((bits >> pending) & 0xFFu);
    }
  }
  return out;
}

}  // namespace corvane::grpc
