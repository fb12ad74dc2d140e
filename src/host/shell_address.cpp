/*
 * Accepts an address only when it starts with one of four schemes, has a letter, digit, underscore
 * or plus right after it, and holds no space, control byte or DEL.
 */
#include "host/shell_address.h"

#include <cctype>

namespace corvane::host {

bool is_openable_address(std::string_view address) {
  for (const std::string_view prefix : {"https://", "http://", "mailto:", "tel:"}) {
    if (!address.starts_with(prefix)) continue;
    const auto rest = address.substr(prefix.size());
    if (rest.empty()) return false;
    const auto first = static_cast<unsigned char>(rest.front());
    if (!std::isalnum(first) && first != '_' && first != '+') return false;
    for (const char c : rest) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
  }
  return false;
}

}  // namespace corvane::host
