/*
 * Turns a tray event into the JSON the page's handler receives, and maps X11 button numbers to
 * buttons.
 */
#include "host/tray_event.h"

namespace corvane::host {
namespace {

nlohmann::json position_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

}  // namespace

nlohmann::json to_json(const TrayEvent& event) {
  // The tables are indexed by enum value, so their order must match the order in which
  // tray_event.h declares the enums.
  static constexpr const char* kTypes[] = {"Click", "DoubleClick"};
  static constexpr const char* kButtons[] = {"Left", "Right", "Middle"};
  static constexpr const char* kStates[] = {"Down", "Up"};
  // With no icon geometry the rect is a zero-size one at the pointer: a position of (10, 20) gives
  // a rect at (10, 20), 0 by 0.
  const Rect rect = event.rect.value_or(Rect{event.position, {0, 0}});
  return {
      {"type", kTypes[static_cast<int>(event.type)]},
      {"id", event.id},
      {"button", kButtons[static_cast<int>(event.button)]},
      {"buttonState", kStates[static_cast<int>(event.state)]},
      {"position", position_json(event.position)},
      {"rect",
       {{"position", position_json(rect.position)},
        {"size", {{"width", rect.size.width}, {"height", rect.size.height}}}}},
  };
}

std::optional<MouseButton> mouse_button(unsigned number) {
  switch (number) {
    case 1:
      return MouseButton::left;
    case 2:
      return MouseButton::middle;
    case 3:
      return MouseButton::right;
    default:
      return std::nullopt;
  }
}

}  // namespace corvane::host
