#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "helpers/desktop.h"

namespace corvane::helpers {

struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
};

// Why no monitor could be chosen for the window.
class PositionerError {
 public:
  static PositionerError no_active_monitor() { return PositionerError(std::nullopt); }
  static PositionerError other(std::string text) { return PositionerError(std::move(text)); }

  // "NoActiveMonitor", or "Other" and the host's error text as a quoted, escaped string.
  std::string debug_form() const;

 private:
  explicit PositionerError(std::optional<std::string> other_text) : other_text_(std::move(other_text)) {}
  std::optional<std::string> other_text_;
};

// The monitor for window main: the one under the cursor, else the primary
// one. Failures are logged.
std::variant<Monitor, PositionerError> find_active_monitor(const Desktop& desktop);

// The largest logical size that window main is given on `monitor`: its work
// area's, in whole logical pixels.
LogicalSize work_area_size(const Monitor& monitor);

// The physical position for window main's top-left corner: 10 pixels in from
// the right edge of the monitor under the cursor, its bottom 10 pixels above
// the tray icon (or 120 above the monitor's bottom without the icon's
// rectangle), kept inside the monitor, and up and down inside its work area.
// A window as wide as the work area (its width held to it) lies across the
// work area instead, against its right edge.
// `size` is the logical size just set; without it the window's outer size
// counts. Never fails: failures are logged and answered with (0, 0) without a
// monitor or window, (1, 1) without the window's size.
Point calculate_window_position(const Desktop& desktop, std::optional<LogicalSize> size);
// The same on the monitor that find_active_monitor answered.
Point calculate_window_position(const Desktop& desktop, const std::variant<Monitor, PositionerError>& active,
                                std::optional<LogicalSize> size);

// A coordinate as a whole pixel: halves away from zero, limited to the signed
// 32-bit range, 0 for a value that is not a number.
std::int32_t to_pixel(double coordinate);

// Sets the window's physical position to `position` rounded by to_pixel.
Result<void> move_window(Window& window, Point position);

}  // namespace corvane::helpers
