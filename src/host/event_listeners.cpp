/*
 * Keeps a mutex-guarded list of page listeners and the latest retained payload of each event.
 * listen hands out increasing ids and returns any retained payload in the same locked step, so a
 * payload kept before the listener was added still reaches it. Listeners are removed by id, event
 * and window together, or all of one window at once. Lookups copy the matching listeners out, so
 * callers use them without holding the lock.
 */
#include "host/event_listeners.h"

#include <algorithm>

namespace corvane::host {

EventListeners::Listening EventListeners::listen(std::string window_label, std::string event,
                                                 std::int64_t handler) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1, so an unlisten carrying an old id matches no later listener.
  Listening listening{next_id_++, std::nullopt};
  if (const auto kept = retained_.find(event); kept != retained_.end()) listening.retained = kept->second;
  listeners_.push_back({std::move(window_label), std::move(event), handler, listening.id});
  return listening;
}

void EventListeners::unlisten(std::string_view window_label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& listener) {
    // All three fields must match, so an id sent from one window cannot remove another window's
    // listener.
    return listener.id == id && listener.event == event && listener.window_label == window_label;
  });
}

void EventListeners::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& listener) { return listener.window_label == window_label; });
}

std::vector<EventListeners::Listener> EventListeners::of(std::string_view event,
                                                         std::optional<std::string_view> window_label) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  std::copy_if(listeners_.begin(), listeners_.end(), std::back_inserter(out), [&](const Listener& listener) {
    return listener.event == event && (!window_label || listener.window_label == *window_label);
  });
  return out;
}

bool EventListeners::heard(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return heard_locked(event);
}

bool EventListeners::retain(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  // Only the latest payload of each event is kept; each retain overwrites the one before.
  if (const auto kept = retained_.find(event); kept != retained_.end())
    kept->second = payload;
  else
    retained_.emplace(std::string(event), payload);
  return heard_locked(event);
}

// Callers must already hold mutex_.
bool EventListeners::heard_locked(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& listener) { return listener.event == event; });
}

}  // namespace corvane::host
