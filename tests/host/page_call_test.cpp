/*
 * Checks read_page_call against a table of texts. Each text expects either a call to "echo" with
 * given arguments or a refusal with an exact error text. Helpers build calls around a raw argument
 * text, so the depth bound of 64 levels and the size bound of 1048576 bytes can each be hit
 * exactly: one step inside and one step over.
 */
#include "host/page_call.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::host {
namespace {

using nlohmann::json;

// For example, nested(2) is "[[]]": depth arrays inside one another, balanced.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string call_with_args(std::string_view args) {
  return R"({"cmd":"echo","args":)" + std::string(args) + "}";
}

// A call of exactly `size` bytes: its argument is a string padded to fit.
std::string call_of_size(std::size_t size) {
  // frame is the length of a call whose argument is the empty string, quotes included, so padding
  // with size - frame letters makes the whole text exactly size bytes; size must not be below
  // frame.
  const auto frame = call_with_args(R"("")").size();
  return call_with_args('"' + std::string(size - frame, 'x') + '"');
}

struct ReadCase {
  std::string_view what;
  std::string text;
  std::optional<json> args;  // none: refused with `error`
  std::string_view error;
};

TEST(PageCall, IsReadWithinItsBoundsAndRefusedBeyondThem) {
  const auto too_deep = "page call refused: nested deeper than 64 levels";
  const auto too_large = "page call refused: larger than 1048576 bytes";
  // The call object itself counts as a level, so 63 arrays in the arguments make 64 and pass while
  // 64 make 65. A never-closed run is refused for depth rather than as malformed, and brackets
  // inside a string add no depth. A raw NUL is refused anywhere, while an escaped one reads as a
  // three-character string that keeps it.
  const ReadCase cases[] = {
      {"plain call", R"({"cmd":"echo","args":{"a":[1,"two"]}})", json{{"a", json::array({1, "two"})}}, ""},
      {"no arguments", R"({"cmd":"echo"})", json::object(), ""},
      {"null arguments", R"({"cmd":"echo","args":null})", json::object(), ""},
      {"64 levels with the call itself", call_with_args(nested(63)), json::parse(nested(63)), ""},
      {"65 levels", call_with_args(nested(64)), std::nullopt, too_deep},
      {"deep in objects", call_with_args(R"({"a":)" + nested(63) + "}"), std::nullopt, too_deep},
      {"100000 levels", call_with_args(nested(100000)), std::nullopt, too_deep},
      {"100000 levels, never closed", call_with_args(std::string(100000, '[')), std::nullopt, too_deep},
      {"brackets in a string do not nest", call_with_args('"' + nested(100) + '"'), json(nested(100)), ""},
      {"exactly the size bound", call_of_size(1 << 20),
       json(std::string((1 << 20) - call_with_args(R"("")").size(), 'x')), ""},
      {"a byte over the size bound", call_of_size((1 << 20) + 1), std::nullopt, too_large},
      {"not JSON", "{cmd: 'echo'}", std::nullopt, "malformed page call"},
      {"trailing text", R"({"cmd":"echo"} x)", std::nullopt, "malformed page call"},
      {"not an object", R"(["echo"])", std::nullopt, "malformed page call"},
      {"no command", R"({"args":{}})", std::nullopt, "malformed page call"},
      {"command not a text", R"({"cmd":1})", std::nullopt, "malformed page call"},
      {"empty", "", std::nullopt, "malformed page call"},
      {"a NUL, then trailing text", std::string(R"({"cmd":"echo"})") + '\0' + "garbage", std::nullopt,
       "malformed page call"},
      {"a NUL at the end", std::string(R"({"cmd":"echo"})") + '\0', std::nullopt, "malformed page call"},
      {"a NUL inside a string", std::string(R"({"cmd":"echo","args":")") + '\0' + R"("})", std::nullopt,
       "malformed page call"},
      {"an escaped NUL inside a string", R"({"cmd":"echo","args":"x\u0000y"})", json(std::string("x\0y", 3)),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto call = read_page_call(c.text);
    // A refusal must carry exactly the expected text; cmd and args are not looked at then.
    if (!c.args) {
      ASSERT_FALSE(call.ok());
      EXPECT_EQ(call.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(call.ok()) << call.error().text();
    EXPECT_EQ(call->cmd, "echo");
    EXPECT_EQ(call->args, *c.args);
  }
}

}  // namespace
}  // namespace corvane::host
