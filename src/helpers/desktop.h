#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

// What window sizing and placement need of the desktop host. Every operation
// may be called from any thread; the host delivers it to the window's event loop.
namespace corvane::helpers {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle of a monitor, in physical pixels.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  std::int32_t x = 0;  // top-left corner, physical pixels
  std::int32_t y = 0;
  std::uint32_t width = 0;  // physical pixels
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  // What panels and docks leave free; nothing: the whole monitor.
  std::optional<MonitorArea> work_area;

  MonitorArea area() const { return {x, y, width, height}; }
  MonitorArea usable_area() const { return work_area.value_or(area()); }
};

// The tray icon's rectangle, in the host's own coordinates.
struct TrayRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  // The top-left corner of the window's frame, physical pixels.
  virtual Result<Point> outer_position() const = 0;
  // The host multiplies a logical size by the window's scale factor.
  virtual Result<void> set_logical_size(double width, double height) = 0;
  // Logical pixels per page pixel (1.0: the page at its own size).
  virtual Result<void> set_page_zoom(double factor) = 0;
  virtual Result<void> set_physical_position(std::int32_t x, std::int32_t y) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Nothing when the icon is not placed in a tray.
  virtual Result<std::optional<TrayRect>> rect() const = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Null when no window has that label.
  virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
  // Null when no tray icon has that id.
  virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
  // The monitor that contains the point (physical pixels); nothing when none does.
  virtual Result<std::optional<Monitor>> monitor_from_point(double x, double y) const = 0;
  // Physical pixels.
  virtual Result<Point> cursor_position() const = 0;
  // Runs `task` on the thread where the page's commands run, after what waits there.
  virtual void post(std::function<void()> task) const = 0;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayIcon = "tray";

}  // namespace corvane::helpers
