#include "host/page_call.h"

#include <fmt/format.h>

namespace corvane::host {
namespace {

using nlohmann::json;

// Follows the text's nesting without building anything, and stops at the
// first array or object that goes past the bound.
class DepthCheck final : public json::json_sax_t {
 public:
  bool too_deep() const { return too_deep_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() {
    too_deep_ = ++depth_ > kMaxPageCallDepth;
    return !too_deep_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Error malformed_page_call() {
  return Error("malformed page call");
}

Error oversized_page_call() {
  return Error(fmt::format("page call refused: larger than {} bytes", kMaxPageCallBytes));
}

Result<PageCall> read_page_call(std::string_view text) {
  if (text.size() > kMaxPageCallBytes) return oversized_page_call();
  // The JSON library takes a NUL for the end of its input, so what follows one
  // would pass unread; no valid call holds one.
  if (text.find('\0') != std::string_view::npos) return malformed_page_call();
  DepthCheck depth;
  if (!json::sax_parse(text, &depth)) {
    if (depth.too_deep())
      return Error(fmt::format("page call refused: nested deeper than {} levels", kMaxPageCallDepth));
    return malformed_page_call();
  }

  auto call = json::parse(text, nullptr, false);
  if (!call.is_object()) return malformed_page_call();
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return malformed_page_call();
  PageCall read{cmd->get<std::string>(), json::object()};
  if (const auto args = call.find("args"); args != call.end() && !args->is_null())
    read.args = std::move(*args);
  return read;
}

}  // namespace corvane::host
