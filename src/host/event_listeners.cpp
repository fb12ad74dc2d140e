#include "host/event_listeners.h"

#include <algorithm>

namespace corvane::host {

std::uint64_t EventListeners::listen(std::string window_label, std::string event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  listeners_.push_back({std::move(window_label), std::move(event), handler, id});
  return id;
}

void EventListeners::unlisten(std::string_view window_label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& listener) {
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
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& listener) { return listener.event == event; });
}

}  // namespace corvane::host
