#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// The pages' event listeners: which page callback hears which event. Pages
// change them on the loop's thread; emitters on any thread may ask about them.
class EventListeners {
 public:
  struct Listener {
    std::string window_label;
    std::string event;
    std::int64_t handler = 0;
    std::uint64_t id = 0;
  };

  struct Listening {
    std::uint64_t id = 0;
    // The event's latest kept payload (retain), for the new listener to be handed at once.
    std::optional<nlohmann::ordered_json> retained;
  };

  Listening listen(std::string window_label, std::string event, std::int64_t handler);
  void unlisten(std::string_view window_label, std::string_view event, std::uint64_t id);
  // A window's page went away: its callbacks are gone with it.
  void forget_window(std::string_view window_label);
  // The listeners of `event`, in all windows or in one.
  std::vector<Listener> of(std::string_view event, std::optional<std::string_view> window_label = {}) const;
  // Whether any page listens to `event`.
  bool heard(std::string_view event) const;
  // Keeps `payload` as the latest of `event`, for pages that listen later, and
  // answers whether any page listens now; one step, so that a page that starts
  // listening meanwhile gets the payload one way or the other.
  bool retain(std::string_view event, const nlohmann::ordered_json& payload);

 private:
  bool heard_locked(std::string_view event) const;

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::map<std::string, nlohmann::ordered_json, std::less<>> retained_;
  std::uint64_t next_id_ = 1;
};

}  // namespace corvane::host
