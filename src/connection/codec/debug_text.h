#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Building blocks of the debug forms that reach the log.

// Text in double quotes. Quotation mark and backslash are escaped, as are
// characters a reader could not see or that would break the log line:
// controls as \0 \t \r \n or \u{hex}, invisible format, separator and
// combining characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
void append_debug_text(std::string& out, std::string_view text);

// `None`, or `Some(` the value `)`, the value written by `append_value`.
template <class T, class AppendValue>
void append_debug_optional(std::string& out, const std::optional<T>& value, AppendValue append_value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_value(out, *value);
  out += ')';
}

// The elements in square brackets, separated by a comma and a blank.
template <class T, class AppendElement>
void append_debug_list(std::string& out, const std::vector<T>& elements, AppendElement append_element) {
  out += '[';
  for (std::size_t index = 0; index < elements.size(); ++index) {
    if (index > 0) out += ", ";
    append_element(out, elements[index]);
  }
  out += ']';
}

// Writes "Name { first: value, second: value }", one field per call of `field`.
class DebugStruct {
 public:
  DebugStruct(std::string& out, std::string_view name) : out_(out) { out_ += name; }

  // Starts the next field and leaves `out` ready for its value.
  std::string& field(std::string_view name);

  void finish();

 private:
  std::string& out_;
  bool has_fields_ = false;
};

}  // namespace corvane
