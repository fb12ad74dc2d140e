#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::agent::v1 {

// The names under which the debug form prints an enumeration's numbers;
// nothing for a number the enumeration does not define.
std::optional<std::string_view> notification_type_name(std::int32_t value);
std::optional<std::string_view> notification_status_name(std::int32_t value);

}  // namespace corvane::agent::v1
