/*
 * Runs check_is_dark_themed over a temporary registry tree and a FakeDwm accent colour. A DWORD
 * SystemUsesLightTheme decides alone, with 0 meaning dark and any other number meaning light. A
 * text value, an unreadable value, a key without the value or no key at all falls back to the
 * colour's brightness. A colour that cannot be read gives light.
 */
#include "helpers/theme.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes.h"
#include "support/registry_tree.h"

namespace corvane::helpers {
namespace {

using platform::Hive;
using testing::FakeDwm;
using testing::RegistryTree;

constexpr auto kPersonalize = R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";

Result<std::uint32_t> colour(std::uint32_t argb) {
  return argb;
}
// A failing colour query; in the table it is used only with no key, where it gives light.
const Result<std::uint32_t> kNoColour = Error("not available");

struct ThemeCase {
  std::string_view name;
  std::optional<std::string_view> key;  // the value file's content; "" makes the key alone
  Result<std::uint32_t> colour;
  bool dark;
};

// Brightness weighs red, green and blue by 0.299, 0.587 and 0.114, the figures the case names
// show. Pure red gives 76.245, pure blue 29.07, and orange (255, 150, 0) gives 76.245 + 88.05 =
// 164.295. Grey at 128 is light and grey at 127 is dark, so the line lies between them. The alpha
// byte is ignored: 0x00FFFFFF counts as white.
const ThemeCase kThemeCases[] = {
    {"registry says dark", "dword:0", colour(0xFFFFFFFF), true},
    {"registry says light", "dword:1", colour(0xFF000000), false},
    {"any other number is light", "dword:2", colour(0xFF000000), false},
    {"text \"0\" is ignored, white accent", "sz:0", colour(0xFFFFFFFF), false},
    {"text \"0\" is ignored, black accent", "sz:0", colour(0xFF000000), true},
    {"unreadable value, black accent", "0", colour(0xFF000000), true},
    {"key without the value, black accent", "", colour(0xFF000000), true},
    {"no key, black", std::nullopt, colour(0xFF000000), true},
    {"no key, white", std::nullopt, colour(0xFFFFFFFF), false},
    {"no key, pure red (76.245)", std::nullopt, colour(0xFFFF0000), true},
    {"no key, orange (164.295)", std::nullopt, colour(0xFFFF9600), false},
    {"no key, pure blue (29.07)", std::nullopt, colour(0xFF0000FF), true},
    {"no key, mid grey is not dark", std::nullopt, colour(0xFF808080), false},
    {"no key, darker grey is dark", std::nullopt, colour(0xFF7F7F7F), true},
    {"alpha is not used", std::nullopt, colour(0x00FFFFFF), false},
    {"no key, colour unavailable", std::nullopt, kNoColour, false},
};

TEST(Theme, FollowsRegistryThenColorizationColour) {
  for (const auto& c : kThemeCases) {
    SCOPED_TRACE(c.name);
    RegistryTree tree;
    // An empty string builds the key with no values in it; nullopt leaves out the key as well.
    if (c.key && c.key->empty()) tree.key(Hive::current_user, kPersonalize);
    if (c.key && !c.key->empty())
      tree.write(Hive::current_user, kPersonalize, "SystemUsesLightTheme", *c.key);
    EXPECT_EQ(check_is_dark_themed(*tree.registry(), FakeDwm(c.colour)), c.dark);
  }
}

// Uses one registry object for both calls: the second call must see the rewritten DWORD, so the
// setting is read anew each time.
TEST(Theme, ReadsTheSettingAtEveryCall) {
  RegistryTree tree;
  const auto registry = tree.registry();
  const FakeDwm dwm(kNoColour);
  tree.write(Hive::current_user, kPersonalize, "SystemUsesLightTheme", "dword:0");
  EXPECT_TRUE(check_is_dark_themed(*registry, dwm));
  tree.write(Hive::current_user, kPersonalize, "SystemUsesLightTheme", "dword:1");
  EXPECT_FALSE(check_is_dark_themed(*registry, dwm));
}

}  // namespace
}  // namespace corvane::helpers
