#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/geometry.h"

namespace corvane::host {

enum class TrayEventType { click, double_click };
enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

// What the page's tray handler receives for a press or release on the icon.
struct TrayEvent {
  TrayEventType type = TrayEventType::click;
  std::string id;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::down;
  PhysicalPosition position;
  std::optional<Rect> rect;
};

nlohmann::json to_json(const TrayEvent& event);

// The button of an X11 button number; none for the extra buttons (back, forward, ...),
// whose presses the page must not take for a left press.
std::optional<MouseButton> mouse_button(unsigned number);

}  // namespace corvane::host
