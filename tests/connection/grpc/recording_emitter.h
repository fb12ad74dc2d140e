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
};

// Keeps every event it is asked to emit; can be told to fail instead.
class RecordingEmitter final : public agent::EventEmitter {
 public:
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  void set_failing(bool failing);
  std::vector<EmittedEvent> events(std::string_view name) const;
  // Waits until `done` holds for the events named `name`.
  bool wait_for(std::string_view name, const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_count(std::string_view name, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::vector<EmittedEvent> named_locked(std::string_view name) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> attempted_;
  bool failing_ = false;
};

}  // namespace corvane::testing
