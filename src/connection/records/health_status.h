#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

// The outcome of the last health check of the agent. The default value is the
// record held until the first check completes.
struct HealthStatus {
  bool healthy = false;
  std::string version = "Unknown";
  std::optional<std::string> error;
  friend bool operator==(const HealthStatus&, const HealthStatus&) = default;
};

// {"healthy":...,"version":...,"error":... or null}, keys in this order.
void to_json(nlohmann::ordered_json& json, const HealthStatus& health);

}  // namespace corvane
