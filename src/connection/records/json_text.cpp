/*
 * Renders a JSON value as compact UTF-8 text, replacing invalid bytes.
 */
#include "connection/records/json_text.h"

namespace corvane {

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace corvane
