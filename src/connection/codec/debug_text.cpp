#include "connection/codec/debug_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

#include "base/utf8.h"

namespace corvane {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that print nothing visible or change the layout of the line:
// controls, invisible format characters, separators other than the blank,
// combining marks, variation selectors, private use and non-characters.
constexpr Range kEscaped[] = {
    {0x00, 0x1F},     {0x7F, 0xA0},       {0xAD, 0xAD},        {0x300, 0x36F},   {0x61C, 0x61C},
    {0x1680, 0x1680}, {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F}, {0x205F, 0x206F},
    {0x3000, 0x3000}, {0xD800, 0xF8FF},   {0xFE00, 0xFE0F},    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
    {0xFFFE, 0xFFFF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

// Linear scan: a code point is escaped if it falls inside any inclusive range, both ends counted.
bool is_escaped(char32_t code_point) {
  for (const auto& range : kEscaped) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

void append_code_point(std::string& out, char32_t code_point, std::string_view encoded) {
  switch (code_point) {
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (is_escaped(code_point)) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
  } else {
    out += encoded;
  }
}

}  // namespace

void append_debug_text(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto [code_point, length] = decode_utf8_at(text, at);
    // A zero length is treated as undecodable; only that one byte is escaped (0xFF prints \xFF)
    // and decoding resumes at the next byte, so the loop always advances.
    if (length == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{:02X}", static_cast<std::uint8_t>(text[at]));
      ++at;
      continue;
    }
    append_code_point(out, code_point, text.substr(at, length));
    at += length;
  }
  out += '"';
}

std::string& DebugStruct::field(std::string_view name) {
  // The first field opens with " { " and later ones are joined by ", ", giving Name { a: 1, b: 2
  // }.
  out_ += has_fields_ ? ", " : " { ";
  has_fields_ = true;
  out_ += name;
  out_ += ": ";
  return out_;
}

void DebugStruct::finish() {
  // The brace is closed only when field opened one.
  if (has_fields_) out_ += " }";
}

}  // namespace corvane
