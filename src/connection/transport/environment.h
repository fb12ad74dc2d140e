#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::transport {

// Reads one environment variable: its value, or nothing when it is unset.
// Tests pass a fake; the program passes read_process_environment.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

std::optional<std::string> read_process_environment(std::string_view name);

}  // namespace corvane::transport
