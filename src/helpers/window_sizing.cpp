#include "helpers/window_sizing.h"

#include <cmath>
#include <exception>
#include <thread>
#include <variant>

#include "logging/log.h"

namespace corvane::helpers {
namespace {

constexpr auto kTarget = "tessary_lib::helpers::window_sizing";
constexpr auto kAccessibilityKey = R"(SOFTWARE\Microsoft\Accessibility)";
constexpr auto kTextScaleFactor = "TextScaleFactor";
constexpr double kStandardPixelsPerInch = 96.0;
constexpr LogicalSize kDefaultSize{400.0, 1000.0};

// A window taller than the monitor's work area gets the work area's height
// (logical pixels are physical ones over the monitor's scale); the page then
// scrolls inside it.
LogicalSize fit_work_area(LogicalSize size, const Monitor& monitor) {
  const double tallest = std::floor(monitor.usable_area().height / monitor.scale_factor);
  if (size.height <= tallest) return size;
  LOG_DEBUG(kTarget, "Limiting window height to the work area: {}", tallest);
  return {size.width, tallest};
}

}  // namespace

WindowSizing::WindowSizing(std::shared_ptr<const Desktop> desktop,
                           std::shared_ptr<const platform::Registry> registry,
                           std::shared_ptr<const platform::Display> display)
    : desktop_(std::move(desktop)), registry_(std::move(registry)), display_(std::move(display)) {}

void WindowSizing::resize_window(double width, double height) {
  {
    const std::lock_guard lock(request_mutex_);
    last_request_ = LogicalSize{width, height};
  }
  resize_main_window(width, height, true);
}

void WindowSizing::resize_main_window(double width, double height, bool reposition) const {
  const double scale = display_->pixels_per_inch() / kStandardPixelsPerInch * read_text_scale_factor();
  if (scale > 1.0) LOG_DEBUG(kTarget, "Scale factor is {}, scaling width and height", scale);
  LogicalSize size{std::round(width * scale), std::round(height * scale)};
  LOG_DEBUG(kTarget, "Resizing window to width: {}, height: {}", size.width, size.height);

  const auto window = desktop_->window(kMainWindow);
  if (!window) {
    LOG_ERROR(kTarget, "Failed to get window");
    return;
  }
  const auto monitor = find_active_monitor(*desktop_);
  if (const auto* found = std::get_if<Monitor>(&monitor)) size = fit_work_area(size, *found);
  if (const auto resized = window->set_logical_size(size.width, size.height); !resized) {
    LOG_ERROR(kTarget, "Failed to set window size: {}", resized.error());
    return;
  }
  // The page keeps its own size in page pixels and fills the scaled window.
  if (const auto zoomed = window->set_page_zoom(scale); !zoomed)
    LOG_ERROR(kTarget, "Failed to set page zoom: {}", zoomed.error());
  if (!reposition) return;
  if (const auto moved = move_window(*window, calculate_window_position(*desktop_, monitor, size)); !moved)
    LOG_ERROR(kTarget, "Failed to set window position: {}", moved.error());
}

double WindowSizing::read_text_scale_factor() const {
  const auto value = registry_->read(platform::Hive::current_user, kAccessibilityKey, kTextScaleFactor);
  if (!value || !*value) return 1.0;
  const auto percent = (*value)->dword();
  return percent ? *percent / 100.0 : 1.0;
}

LogicalSize WindowSizing::current_window_size() const {
  if (const auto window = desktop_->window(kMainWindow)) {
    if (const auto size = window->inner_size())
      return {static_cast<double>(size->width), static_cast<double>(size->height)};
  }
  LOG_ERROR(kTarget, "Failed to get window size, returning default size");
  return kDefaultSize;
}

void WindowSizing::watch_text_scale_factor() const {
  auto key = registry_->open(platform::Hive::current_user, kAccessibilityKey, platform::KeyAccess::notify);
  if (!key) {
    LOG_ERROR(kTarget, "Failed to open registry key for TextScaleFactor.");
    return;
  }
  for (;;) {
    if (!key.value()->wait_for_change()) {
      LOG_ERROR(kTarget, "Failed to listen for TextScaleFactor changes.");
      return;
    }
    LOG_DEBUG(kTarget, "TextScaleFactor registry value changed to: {}", read_text_scale_factor());
    // The page's own size, not the window's: the window's size already holds
    // the old scale and would grow at every change.
    if (const auto request = last_request()) resize_main_window(request->width, request->height, false);
  }
}

std::optional<LogicalSize> WindowSizing::last_request() const {
  const std::lock_guard lock(request_mutex_);
  return last_request_;
}

void start_text_scale_watcher(std::shared_ptr<const WindowSizing> sizing) {
  std::thread([sizing = std::move(sizing)] {
    try {
      sizing->watch_text_scale_factor();
    } catch (const std::exception& error) {
      LOG_ERROR(kTarget, "Text-scale watcher stopped: {}", error.what());
    }
  }).detach();
}

}  // namespace corvane::helpers
