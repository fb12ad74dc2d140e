#include "connection/agent/event_emitter.h"

#include "logging/log.h"

namespace corvane::agent {

void emit_or_log(EventEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload) {
  auto emitted = emitter.emit(event, payload);
  if (!emitted)
    LOG_ERROR("tessary_lib::connection::agent", "Failed to emit {}: {}", event, emitted.error().text());
}

}  // namespace corvane::agent
