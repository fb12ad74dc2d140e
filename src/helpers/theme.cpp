#include "helpers/theme.h"

namespace corvane::helpers {
namespace {

constexpr auto kPersonalizeKey = R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";

bool is_dark_colour(std::uint32_t argb) {
  const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xffU); };
  // BT.601 luma in single precision: mid grey (128, 128, 128) comes to exactly
  // 128 and counts as light, where double precision would land just below.
  const float luma = 0.299F * channel(16) + 0.587F * channel(8) + 0.114F * channel(0);
  return luma < 128.0F;
}

}  // namespace

bool check_is_dark_themed(const platform::Registry& registry, const platform::Dwm& dwm) {
  const auto light_theme =
      registry.read(platform::Hive::current_user, kPersonalizeKey, "SystemUsesLightTheme");
  if (light_theme && *light_theme) {
    if (const auto number = (*light_theme)->dword()) return *number == 0;
  }
  const auto colour = dwm.colorization_colour();
  return colour && is_dark_colour(*colour);
}

}  // namespace corvane::helpers
