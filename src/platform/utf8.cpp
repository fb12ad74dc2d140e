/*
 * Checks that bytes are well-formed UTF-8, one encoded character at a time, rejecting overlong
 * forms, surrogates and code points above U+10FFFF; an empty string passes.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace corvane::platform {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut short by the end of the text fails, such as a lone E2 as the last byte.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      // Only the second byte gets the narrowed range: E0 80 80 fails because after E0 it must be
      // at least A0.
      const std::uint8_t min = k == 1 ? low : std::uint8_t{0x80};
      const std::uint8_t max = k == 1 ? high : std::uint8_t{0xBF};
      if (next < min || next > max) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace corvane::platform
