#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// One well-formed UTF-8 sequence; `length` is 0 when the bytes at the
// position start none.
struct Utf8Sequence {
  char32_t code_point;
  std::size_t length;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Sequence decode_utf8_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

}  // namespace corvane
