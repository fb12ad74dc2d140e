#include "base/utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"tester", true},
      {"J\xc3\xb6rg", true},        // ö
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xff", false},              // never a lead byte
      {"\x80", false},              // stray continuation
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong '/'
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"ok\xe2\x82", false},        // cut short at the end
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(is_valid_utf8(text), valid);
  }
}

}  // namespace
}  // namespace corvane
