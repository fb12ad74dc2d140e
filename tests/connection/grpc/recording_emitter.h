#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connection/agent/event_emitter.h"

namespace corvane::testing {

struct EmittedEvent {
  std::string name;
  std::string payload;  // compact JSON
  bool retained = false;
};

// Keeps every event it is asked to emit; can be told to fail instead, or to
// stand for a page that takes nothing until it is told to go on.
class RecordingEmitter final : public agent::EventEmitter {
 public:
  using agent::EventEmitter::emit;
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload, Taken taken) override;
  Result<void> emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                             Taken taken) override;

  void set_failing(bool failing);
  // While stopped, events are recorded but not taken; going on takes the
  // held ones, in order.
  void stop_page();
  void resume_page();
  std::vector<EmittedEvent> events(std::string_view name) const;
  // Waits until `done` holds for the events named `name`.
  bool wait_for(std::string_view name, const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_count(std::string_view name, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::vector<EmittedEvent> named_locked(std::string_view name) const;
  Result<void> record(EmittedEvent event, Taken taken);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> attempted_;
  bool failing_ = false;
  bool page_stopped_ = false;
  std::vector<Taken> held_;
};

}  // namespace corvane::testing
