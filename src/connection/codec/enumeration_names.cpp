/*
 * Maps notification type and status numbers to the names used in their debug form. Each name's
 * position in its array is the number it stands for, and numbers outside an array get no name.
 */
#include "connection/codec/enumeration_names.h"

#include <array>

namespace corvane::agent::v1 {
namespace {

template <std::size_t N>
std::optional<std::string_view> name_at(const std::array<std::string_view, N>& names, std::int32_t value) {
  // Negative or past-the-end values give nullopt: status 5 is past the five status names, so the
  // debug form prints 5.
  if (value < 0 || static_cast<std::size_t>(value) >= N) return std::nullopt;
  return names[static_cast<std::size_t>(value)];
}

// Position is value here: 0 is Unspecified and 3 is BrandingUpdate.
constexpr std::array<std::string_view, 4> kTypeNames = {"Unspecified", "Reboot", "PatchPolicy",
                                                        "BrandingUpdate"};
constexpr std::array<std::string_view, 5> kStatusNames = {"Unspecified", "Pending", "InProgress", "Failed",
                                                          "Awaiting"};

}  // namespace

std::optional<std::string_view> notification_type_name(std::int32_t value) {
  return name_at(kTypeNames, value);
}

std::optional<std::string_view> notification_status_name(std::int32_t value) {
  return name_at(kStatusNames, value);
}

}  // namespace corvane::agent::v1
