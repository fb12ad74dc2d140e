#include "connection/grpc/recording_emitter.h"

#include "connection/records/json_text.h"

namespace corvane::testing {

Result<void> RecordingEmitter::emit(std::string_view event, const nlohmann::ordered_json& payload,
                                    Taken taken) {
  // The payload is stored as compact JSON text, and `retained` keeps its default of false.
  return record({std::string(event), compact_json(payload)}, std::move(taken));
}

Result<void> RecordingEmitter::emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                                             Taken taken) {
  // Same as `emit`, but the third field marks the event as retained.
  return record({std::string(event), compact_json(payload), true}, std::move(taken));
}

Result<void> RecordingEmitter::record(EmittedEvent event, Taken taken) {
  {
    std::lock_guard lock(mutex_);
    // The event is stored before the failure and page checks, so failed and held attempts also
    // show up in `events` and wake `wait_for`.
    attempted_.push_back(std::move(event));
    changed_.notify_all();
    // Failing wins over a stopped page: the `taken` callback is dropped without being run or held.
    if (failing_) return Error("the window is gone");
    if (page_stopped_) {
      if (taken) held_.push_back(std::move(taken));
      return {};
    }
  }
  // The callback runs after the lock is released, because `mutex_` is not recursive and a callback
  // that emits again or reads the events would otherwise deadlock.
  if (taken) taken();
  return {};
}

void RecordingEmitter::stop_page() {
  std::lock_guard lock(mutex_);
  page_stopped_ = true;
}

void RecordingEmitter::resume_page() {
  std::vector<Taken> held;
  {
    std::lock_guard lock(mutex_);
    page_stopped_ = false;
    // Held callbacks are swapped out under the lock and run outside it, in the order they were
    // recorded; anything emitted after this point is taken at once.
    held.swap(held_);
  }
  for (auto& taken : held) taken();
}

void RecordingEmitter::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

// The caller must already hold `mutex_`. It returns copies of the matching events in the order
// they were attempted.
std::vector<EmittedEvent> RecordingEmitter::named_locked(std::string_view name) const {
  std::vector<EmittedEvent> named;
  for (const auto& event : attempted_) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

std::vector<EmittedEvent> RecordingEmitter::events(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return named_locked(name);
}

bool RecordingEmitter::wait_for(std::string_view name,
                                const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked at once, then again on each notification from `record` and on
  // spurious wakeups. The result is false only when the timeout passes with `done` still false.
  // `set_failing` and the page calls do not notify.
  return changed_.wait_for(lock, timeout, [&] { return done(named_locked(name)); });
}

bool RecordingEmitter::wait_for_count(std::string_view name, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
  // For example, a count of 2 is met once two or more events of that name have been attempted,
  // whether they failed or not.
  return wait_for(
      name, [count](const auto& events) { return events.size() >= count; }, timeout);
}

}  // namespace corvane::testing
