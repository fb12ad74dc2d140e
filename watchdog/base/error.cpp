/*
 * Builds error texts. Wrap puts a phrase before a cause, Join stacks several errors one per line,
 * and SystemError turns an operating-system code into its message.
 */
#include "base/error.h"

#include <system_error>

namespace watchdog {

Error Wrap(std::string_view phrase, const Error& cause) {
  std::string text(phrase);
  text += ": ";
  text += cause.Text();
  return Error(std::move(text));
}

MaybeError Join(const std::vector<Error>& errors) {
  if (errors.empty()) return std::nullopt;
  std::string text;
  for (const auto& error : errors) {
    if (!text.empty()) text += '\n';
    text += error.Text();
  }
  return Error(std::move(text));
}

Error SystemError(int code) {
  return Error(std::system_category().message(code));
}

}  // namespace watchdog
