#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace corvane::agent {

// Sends an event with a JSON payload to every window of the application. The
// desktop host implements it; forwarders call it from any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace corvane::agent

namespace corvane::agent {

// Emits, and logs at ERROR when the event could not be delivered; the caller
// goes on either way.
void emit_or_log(EventEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace corvane::agent
