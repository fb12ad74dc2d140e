// How attribute values are written: plainly where a reader can tell where a
// value ends, otherwise quoted with backslash escapes.

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "base/logger.h"

namespace watchdog {

namespace {

struct DecodedRune {
  char32_t rune;
  std::size_t size;
};

// The UTF-8 sequence at the start of `text`, or nothing when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<DecodedRune> decodeRune(std::string_view text) {
  // Reads text[0] without a check, so callers must pass non-empty text; both loops below call it
  // only while i is below the size.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t size = 0;
  char32_t rune = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return DecodedRune{lead, 1};
  // The lead byte sets the length and seeds the rune with its payload bits; minimum is the
  // smallest value that length may encode, so the pair C0 80 (rune 0, minimum 0x80) is refused as
  // overlong.
  if ((lead & 0xE0) == 0xC0) {
    size = 2, rune = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, rune = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, rune = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off at the end of text is invalid rather than read past.
  if (text.size() < size) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    // Every continuation byte must have the form 10xxxxxx.
    if ((next & 0xC0) != 0x80) return std::nullopt;
    rune = (rune << 6) | (next & 0x3Fu);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return std::nullopt;
  return DecodedRune{rune, size};
}

bool inRange(char32_t rune, char32_t first, char32_t last) {
  return rune >= first && rune <= last;
}

// Printable as a reader sees it: not a control, format, private-use or
// non-character code point, and no space other than the ASCII blank.
bool isPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune != 0x7F;
  const bool control = rune < 0xA0;
  const bool space = rune == 0xA0 || rune == 0x1680 || inRange(rune, 0x2000, 0x200A) || rune == 0x2028 ||
                     rune == 0x2029 || rune == 0x202F || rune == 0x205F || rune == 0x3000;
  const bool format = rune == 0xAD || inRange(rune, 0x600, 0x605) || rune == 0x61C || rune == 0x6DD ||
                      rune == 0x70F || rune == 0x180E || inRange(rune, 0x200B, 0x200F) ||
                      inRange(rune, 0x202A, 0x202E) || inRange(rune, 0x2060, 0x206F) || rune == 0xFEFF ||
                      inRange(rune, 0xFFF9, 0xFFFB);
  // Covers the Basic Multilingual Plane's private-use block and everything from plane 15 up.
  const bool private_use = inRange(rune, 0xE000, 0xF8FF) || rune >= 0xF0000;
  // The mask test catches the last two code points of every plane, such as U+FFFE, U+FFFF and
  // U+1FFFF.
  const bool non_character = inRange(rune, 0xFDD0, 0xFDEF) || (rune & 0xFFFE) == 0xFFFE;
  return !(control || space || format || private_use || non_character);
}

bool needsQuoting(std::string_view value) {
  // An empty value is quoted so that "key=" is never followed by nothing.
  if (value.empty()) return true;
  for (std::size_t i = 0; i < value.size();) {
    const auto decoded = decodeRune(value.substr(i));
    if (!decoded) return true;
    const char32_t rune = decoded->rune;
    // A blank, an equals sign or a double quote would hide where the value ends or where the next
    // key starts; a backslash alone stays unquoted.
    if (rune == ' ' || rune == '=' || rune == '"' || !isPrintable(rune)) return true;
    i += decoded->size;
  }
  return false;
}

void appendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x80) {
    out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(rune));
  } else if (rune < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(rune));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(rune));
  }
}

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    const auto decoded = decodeRune(value.substr(i));
    if (!decoded) {
      // A byte that starts no valid sequence is written as \x and its hex value, then the scan
      // resumes at the next byte, so bad input gives one escape per byte.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(value[i]));
      ++i;
      continue;
    }
    const char32_t rune = decoded->rune;
    if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (isPrintable(rune)) {
      // Printable runes are copied as their own bytes, not escaped.
      out += value.substr(i, decoded->size);
    } else {
      appendEscaped(out, rune);
    }
    i += decoded->size;
  }
  out += '"';
  return out;
}

}  // namespace

// A value that needs no quotes comes back unchanged: abc stays abc, while a b becomes "a b".
std::string FormatLogValue(std::string_view value) {
  return needsQuoting(value) ? quote(value) : std::string(value);
}

}  // namespace watchdog
