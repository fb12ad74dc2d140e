/*
 * Computes where window main's top-left corner goes and moves it there. find_active_monitor picks
 * the monitor under the cursor, reading the cursor divided by the primary monitor's scale, and
 * falls back to the primary monitor. calculate_window_position rescales that monitor's full and
 * usable areas into the window's scale and anchors the window at the right edge and above the tray
 * icon. It then clamps the corner with inside. to_pixel rounds the result and move_window applies
 * it. Each step logs its failure and falls back to a fixed answer rather than failing.
 */
#include "helpers/window_positioner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "connection/codec/debug_text.h"
#include "logging/log.h"

namespace corvane::helpers {
namespace {

constexpr auto kTarget = "tessary_lib::helpers::window_positioner";
constexpr double kRightMargin = 10.0;
constexpr double kTrayMargin = 10.0;
constexpr double kBottomMarginWithoutTray = 120.0;
constexpr double kDefaultPrimaryScale = 1.0;
// Used only when the window's own scale factor cannot be read.
constexpr double kDefaultWindowScale = 2.0;

struct Area {
  double x, y, width, height;
};

// Multiplies every coordinate, origin included, by the ratio; e.g. ratio 2 turns (100, 0, 1920,
// 1040) into (200, 0, 3840, 2080).
Area scaled(const MonitorArea& area, double ratio) {
  return {area.x * ratio, area.y * ratio, area.width * ratio, area.height * ratio};
}

// The tray icon's rectangle, or nothing (logged) when it is unavailable.
std::optional<TrayRect> tray_rectangle(const Desktop& desktop) {
  const auto tray = desktop.tray_by_id(kTrayIcon);
  if (!tray) {
    LOG_ERROR(kTarget, "Failed to get tray by id");
    return std::nullopt;
  }
  auto rect = tray->rect();
  if (!rect) {
    LOG_ERROR(kTarget, "An error occurred: {}", rect.error());
    return std::nullopt;
  }
  // A tray that has not placed its icon yet gives an empty optional, which is handed back as is,
  // so the caller takes the no-tray branch.
  if (!*rect) LOG_DEBUG(kTarget, "No rectangle found.");
  return *rect;
}

// Moves the window's corner just enough for a ww × wh window to lie across
// `across` and up and down `up_down`; a larger window keeps its top-left
// corner inside.
Point inside(const Area& across, const Area& up_down, Point corner, double ww, double wh) {
  // min comes first and max last, so the low edge wins for an oversized window: across x 0, width
  // 1000, ww 1200 and corner 50 give min(50, -200) = -200, then max(-200, 0) = 0.
  return {std::max(std::min(corner.x, across.x + across.width - ww), across.x),
          std::max(std::min(corner.y, up_down.y + up_down.height - wh), up_down.y)};
}

}  // namespace

std::variant<Monitor, PositionerError> find_active_monitor(const Desktop& desktop) {
  const auto primary = desktop.primary_monitor();
  // A missing or unreadable primary monitor counts as scale 1, so the cursor is then used
  // unscaled.
  const double primary_scale = primary && *primary ? (*primary)->scale_factor : kDefaultPrimaryScale;

  Point cursor;
  if (const auto position = desktop.cursor_position())
    cursor = {position->x / primary_scale, position->y / primary_scale};
  else
    LOG_ERROR(kTarget, "Failed to get cursor position: {}", position.error());

  // An error from the lookup ends the search with Other; only an empty answer falls back to the
  // primary monitor.
  const auto under_cursor = desktop.monitor_from_point(cursor.x, cursor.y);
  if (!under_cursor) {
    LOG_ERROR(kTarget, "An unexpected error occurred: {}", under_cursor.error());
    return PositionerError::other(under_cursor.error().text());
  }
  if (*under_cursor) return **under_cursor;

  LOG_DEBUG(kTarget, "Could not get monitor from coordinates ({}, {})", cursor.x, cursor.y);
  const auto fallback = desktop.primary_monitor();
  if (fallback && *fallback) return **fallback;
  // The two debug lines tell an empty answer from a failed call; both end in NoActiveMonitor.
  if (fallback)
    LOG_DEBUG(kTarget, "Primary monitor not found");
  else
    LOG_DEBUG(kTarget, "Primary monitor not found: {}", fallback.error());
  LOG_ERROR(kTarget, "No primary monitor found");
  return PositionerError::no_active_monitor();
}

std::string PositionerError::debug_form() const {
  if (!other_text_) return "NoActiveMonitor";
  std::string out = "Other(";
  append_debug_text(out, *other_text_);
  return out + ")";
}

Point calculate_window_position(const Desktop& desktop, std::optional<LogicalSize> size) {
  return calculate_window_position(desktop, find_active_monitor(desktop), size);
}

Point calculate_window_position(const Desktop& desktop, const std::variant<Monitor, PositionerError>& active,
                                std::optional<LogicalSize> size) {
  // Without a monitor the window goes to the origin.
  if (const auto* error = std::get_if<PositionerError>(&active)) {
    LOG_ERROR(kTarget, "Failed to get active monitor: {}", error->debug_form());
    return {0.0, 0.0};
  }
  const auto& monitor = std::get<Monitor>(active);

  const auto window = desktop.window(kMainWindow);
  if (!window) {
    LOG_ERROR(kTarget, "Failed to get window");
    return {0.0, 0.0};
  }

  double window_scale = kDefaultWindowScale;
  if (const auto scale = window->scale_factor())
    window_scale = *scale;
  else
    LOG_ERROR(kTarget, "Failed to get window scale_factor: {}", scale.error());

  double ww = 0.0;
  double wh = 0.0;
  // A requested logical size times the window's scale gives physical pixels; e.g. 400 × 1000 at
  // scale 1.5 gives 600 × 1500. The outer size is already physical.
  if (size) {
    ww = size->width * window_scale;
    wh = size->height * window_scale;
  } else if (const auto outer = window->outer_size()) {
    ww = outer->width;
    wh = outer->height;
  } else {
    LOG_ERROR(kTarget, "Failed to get window size: {}", outer.error());
    return {1.0, 1.0};
  }

  // The monitor counted in the window's scale, like the window's size.
  const double ratio = window_scale / monitor.scale_factor;
  // Window scale 1.5 on a monitor of scale 1.0 gives ratio 1.5, so a 1920-wide monitor counts as
  // 2880.
  const Area area = scaled(monitor.area(), ratio);
  // Up and down the window keeps clear of panels, so that all of a window as
  // tall as the work area shows; so does a window as wide as it across.
  const Area usable = scaled(monitor.usable_area(), ratio);
  // Compared in logical pixels; the outer size is turned back by dividing by the window's scale. A
  // width that fit_work_area held equals the work area's width exactly, so >= catches it.
  const bool width_held = (size ? size->width : ww / window_scale) >= work_area_size(monitor).width;
  const Area& across = width_held ? usable : area;
  // E.g. area x 0, width 2880 and ww 600 give 2880 − 600 − 10 = 2270; a held width sits flush
  // against the work area's right edge.
  const double x = width_held ? usable.x + usable.width - ww : area.x + area.width - ww - kRightMargin;

  const auto tray = tray_rectangle(desktop);
  if (!tray) return inside(across, usable, {x, area.y + area.height - wh - kBottomMarginWithoutTray}, ww, wh);
  // The tray rectangle is scaled by the same ratio as the monitor; e.g. tray y 1050, ratio 1 and
  // wh 500 give 1050 − 500 − 10 = 540.
  double y = ratio * tray->y - wh - kTrayMargin;
  // No room above the icon: the tray is at the top of the screen.
  if (y < usable.y) y = ratio * (tray->y + tray->height) + kTrayMargin;
  // Up and down the usable area bounds the corner in both tray branches.
  return inside(across, usable, {x, y}, ww, wh);
}

LogicalSize work_area_size(const Monitor& monitor) {
  const auto usable = monitor.usable_area();
  // Floored, so 2550 physical pixels at scale 1.5 give 1700, and 1919 at 1.25 give 1535.2, which
  // becomes 1535.
  return {std::floor(usable.width / monitor.scale_factor), std::floor(usable.height / monitor.scale_factor)};
}

std::int32_t to_pixel(double coordinate) {
  // Checked first: every comparison with NaN is false, so NaN would reach the cast.
  if (std::isnan(coordinate)) return 0;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const double whole = std::round(coordinate);
  // The rounded value is clamped before the cast, which is undefined outside the range; e.g. 3e9
  // or +infinity give INT32_MAX.
  if (whole <= kMin) return kMin;
  if (whole >= kMax) return kMax;
  return static_cast<std::int32_t>(whole);
}

Result<void> move_window(Window& window, Point position) {
  return window.set_physical_position(to_pixel(position.x), to_pixel(position.y));
}

}  // namespace corvane::helpers
