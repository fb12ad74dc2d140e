/*
 * Holds the application's version text as a compile-time constant.
 */
#pragma once

#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kVersion = "2.0.0";

}  // namespace corvane::app
