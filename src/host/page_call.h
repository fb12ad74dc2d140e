#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::host {

// Bounds on a page call's JSON text, checked before it becomes a tree: nothing
// this page sends comes near them, while a tree nested without bound overflows
// the stack in the recursive copies and dumps of a call, and a huge one holds
// the main loop.
inline constexpr std::size_t kMaxPageCallBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPageCallDepth = 64;

// A page call as the page sends it: {"cmd": name, "args": arguments}.
struct PageCall {
  std::string cmd;
  nlohmann::json args;  // an object when the page sent none
};

// The answers to a call that is not a text, and to one whose text is longer than the bound.
Error malformed_page_call();
Error oversized_page_call();

// Reads a page call's text. The error's text is the answer the page gets.
Result<PageCall> read_page_call(std::string_view text);

}  // namespace corvane::host
