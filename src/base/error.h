#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An error as a value: the outermost message plus the chain of causes that
// led to it, outermost cause first.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Makes `cause` (with its own chain) the reason for this error.
  Error caused_by(Error cause) &&;

  // The outermost message alone.
  const std::string& text() const { return message_; }

  // The text, then, when there are causes, a blank line, "Caused by:" and
  // each cause indented by four blanks, numbered from 0 when there are several.
  std::string long_form() const;

  const std::vector<std::string>& causes() const { return causes_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace corvane

template <>
struct fmt::formatter<corvane::Error> : fmt::formatter<std::string_view> {
  auto format(const corvane::Error& error, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.text(), ctx);
  }
};
