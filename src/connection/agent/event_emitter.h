#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::agent {

// Sends an event with a JSON payload to every window of the application. The
// desktop host implements it; forwarders call it from any thread.
class EventEmitter {
 public:
  // Runs, on any thread, once every listening page has handled the event.
  using Taken = std::function<void()>;

  virtual ~EventEmitter() = default;
  // `taken` is never called when the emit failed.
  virtual Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload, Taken taken) = 0;
  // As emit, and the payload stays the event's latest: a page that starts
  // listening to the event afterwards (one loaded again, or one that listens
  // late) is handed it at once.
  virtual Result<void> emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                                     Taken taken) = 0;
  // For a caller that does not wait for the page.
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) {
    return emit(event, payload, {});
  }
};

// Emits, and logs at ERROR when the event could not be delivered; the caller
// goes on either way.
void emit_or_log(EventEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload);

// Whether a page that starts listening later gets an event's latest payload.
enum class Retention { none, latest };

// As emit_or_log, then waits until the page has taken the event: a page that
// cannot keep up holds its sender back instead of piling events up before it.
asio::awaitable<void> emit_and_wait_for_page(EventEmitter& emitter, std::string event,
                                             nlohmann::ordered_json payload,
                                             Retention retention = Retention::none);

}  // namespace corvane::agent
