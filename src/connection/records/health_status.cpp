/*
 * Writes a HealthStatus as a JSON object with keys healthy, version and error in that order, with
 * null for an absent error.
 */
#include "connection/records/health_status.h"

namespace corvane {

void to_json(nlohmann::ordered_json& json, const HealthStatus& health) {
  json = nlohmann::ordered_json::object();
  json["healthy"] = health.healthy;
  json["version"] = health.version;
  json["error"] = health.error ? nlohmann::ordered_json(*health.error) : nlohmann::ordered_json(nullptr);
}

}  // namespace corvane
