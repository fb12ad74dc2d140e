#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

// The compact text of a JSON value, without any blank or line break. Strings
// are written as UTF-8; a byte that is not UTF-8 becomes U+FFFD rather than
// failing the whole value.
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace corvane
