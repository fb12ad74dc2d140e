#pragma once

#include <concepts>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace watchdog::service {

// Receives a logger's write failures, when the caller wants them.
using ErrorSink = std::function<void(const Error&)>;

enum class Severity { Error, Warning, Info };

template <class V>
inline constexpr bool isText = std::is_convertible_v<const V&, std::string_view>;

// The text of `values` as a print operation joins them: each value's text, one
// after another, with a blank between two neighbours only when neither is text.
template <class... V>
std::string PrintText(const V&... values) {
  std::ostringstream out;
  bool previousIsText = true;
  bool first = true;
  [[maybe_unused]] auto append = [&]<class T>(const T& value) {
    if (!first && !previousIsText && !isText<T>) out << ' ';
    if constexpr (std::is_same_v<T, Error>) {
      out << value.Text();
    } else if constexpr (std::is_same_v<T, bool>) {
      out << (value ? "true" : "false");
    } else {
      out << value;
    }
    previousIsText = isText<T>;
    first = false;
  };
  (append(values), ...);
  return out.str();
}

// Where a service writes its own records: the system's log in service mode,
// standard error in console mode.
// Its Error hides the error type inside a logger: write watchdog::Error there.
class Logger {
 public:
  virtual ~Logger() = default;

  // Writes one record; the failure to write it, if the logger can tell.
  virtual MaybeError Write(Severity severity, std::string_view text) = 0;

  template <class... V>
  MaybeError Error(const V&... values) {
    return Write(Severity::Error, PrintText(values...));
  }
  template <class... V>
  MaybeError Warning(const V&... values) {
    return Write(Severity::Warning, PrintText(values...));
  }
  template <class... V>
  MaybeError Info(const V&... values) {
    return Write(Severity::Info, PrintText(values...));
  }
};

}  // namespace watchdog::service
