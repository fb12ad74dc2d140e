#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watchdog {

// An error as a value. Its text carries the whole story: each layer puts its
// own phrase, a colon and a blank before the cause ("phrase: cause"), and errors
// collected over several sessions or processes are joined one per line.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
};

// No error, or the one that happened: the return of an operation that yields
// nothing else.
using MaybeError = std::optional<Error>;

// "phrase: cause".
Error Wrap(std::string_view phrase, const Error& cause);

// The texts of `errors`, one per line, in order; none when `errors` is empty.
MaybeError Join(const std::vector<Error>& errors);

// The system's message for an operating-system error code.
Error SystemError(int code);

}  // namespace watchdog
