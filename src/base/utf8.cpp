/*
 * Decodes strict UTF-8 one sequence at a time. Validation walks the text by each decoded length
 * and stops at the first malformed sequence.
 */
#include "base/utf8.h"

#include <cstdint>

namespace corvane {
namespace {

// A length of 0 is how callers tell a malformed sequence apart.
constexpr Utf8Sequence kMalformed = {0, 0};

bool is_continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

// Requires at < text.size(), because text[at] is read unchecked.
Utf8Sequence decode_utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07u, minimum = 0x10000;
  } else {
    return kMalformed;
  }
  // A sequence cut off at the end of the text is malformed, so no byte past the end is read.
  if (text.size() - at < length) return kMalformed;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[at + i]);
    if (!is_continuation(byte)) return kMalformed;
    code_point = code_point << 6 | (byte & 0x3Fu);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  // This rejects overlong forms. For example, C0 80 decodes to 0, which is below the two-byte
  // minimum of 0x80.
  if (code_point < minimum || code_point > 0x10FFFF || surrogate) return kMalformed;
  return {code_point, length};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = decode_utf8_at(text, at).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace corvane
