#include "helpers/window_sizing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
// What the desktop's text-size setting offers; a value outside it would make
// the reminder unreadable or empty.
constexpr std::uint32_t kLeastTextScale = 100;
constexpr std::uint32_t kMostTextScale = 225;
constexpr LogicalSize kDefaultSize{400.0, 1000.0};

constexpr double kRightMargin = 10.0;

// The window's logical size, and the logical pixels per page pixel in it.
struct Fitted {
  LogicalSize size;
  double zoom;
};

// A window larger than the monitor's work area gets the work area's width or
// height (logical pixels are physical ones over the monitor's scale). A window
// held narrower shows the page at a smaller zoom, so the page's whole width
// fills it and its height follows; a window held lower lets the page scroll.
Fitted fit_work_area(Fitted fitted, LogicalSize request, const Monitor& monitor) {
  const auto [widest, tallest] = work_area_size(monitor);
  if (fitted.size.width > widest) {
    LOG_DEBUG(kTarget, "Limiting window width to the work area: {}", widest);
    fitted.zoom = widest / request.width;
    fitted.size = {widest, std::round(request.height * fitted.zoom)};
  }
  if (fitted.size.height > tallest) {
    LOG_DEBUG(kTarget, "Limiting window height to the work area: {}", tallest);
    fitted.size.height = tallest;
  }
  return fitted;
}

// The least move that brings [start, start + length) within [low, high];
// `low` wins when the window is longer than the room.
double within(double start, double length, double low, double high) {
  return std::max(low, std::min(start, high - length));
}

// Where a window resized in place goes: where it is while it still fits the
// work area there, else moved back inside by the least amount, its right edge
// and bottom no further out than the placement puts them (10 pixels in from the
// work area's right edge, clear of the tray icon).
Point keep_inside(Point current, LogicalSize size, double window_scale, Point placed,
                  const MonitorArea& work) {
  const double width = size.width * window_scale;
  const double height = size.height * window_scale;
  const double right = std::min(placed.x + width, static_cast<double>(work.x) + work.width - kRightMargin);
  const double bottom = std::min(placed.y + height, static_cast<double>(work.y) + work.height);
  return {within(current.x, width, work.x, right), within(current.y, height, work.y, bottom)};
}

}  // namespace

WindowSizing::WindowSizing(std::shared_ptr<const Desktop> desktop,
                           std::shared_ptr<const platform::Registry> registry,
                           std::shared_ptr<const platform::Display> display,
                           std::chrono::milliseconds reopen_period)
    : desktop_(std::move(desktop)),
      registry_(std::move(registry)),
      display_(std::move(display)),
      reopen_period_(reopen_period) {}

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
  Fitted fitted{{std::round(width * scale), std::round(height * scale)}, scale};
  LOG_DEBUG(kTarget, "Resizing window to width: {}, height: {}", fitted.size.width, fitted.size.height);

  const auto window = desktop_->window(kMainWindow);
  if (!window) {
    LOG_ERROR(kTarget, "Failed to get window");
    return;
  }
  const auto monitor = find_active_monitor(*desktop_);
  if (const auto* found = std::get_if<Monitor>(&monitor))
    fitted = fit_work_area(fitted, {width, height}, *found);
  const auto size = fitted.size;
  if (const auto resized = window->set_logical_size(size.width, size.height); !resized) {
    LOG_ERROR(kTarget, "Failed to set window size: {}", resized.error());
    return;
  }
  // The page keeps its own size in page pixels and fills the scaled window.
  if (const auto zoomed = window->set_page_zoom(fitted.zoom); !zoomed)
    LOG_ERROR(kTarget, "Failed to set page zoom: {}", zoomed.error());
  if (reposition) {
    if (const auto moved = move_window(*window, calculate_window_position(*desktop_, monitor, size)); !moved)
      LOG_ERROR(kTarget, "Failed to set window position: {}", moved.error());
    return;
  }
  const auto* found = std::get_if<Monitor>(&monitor);
  if (!found) return;
  const auto current = window->outer_position();
  if (!current) {
    LOG_ERROR(kTarget, "Failed to get window position: {}", current.error());
    return;
  }
  const auto window_scale = window->scale_factor();
  const auto position =
      keep_inside(*current, size, window_scale ? *window_scale : found->scale_factor,
                  calculate_window_position(*desktop_, monitor, size), found->usable_area());
  if (position == *current) return;
  if (const auto moved = move_window(*window, position); !moved)
    LOG_ERROR(kTarget, "Failed to set window position: {}", moved.error());
}

double WindowSizing::read_text_scale_factor() const {
  const auto value = registry_->read(platform::Hive::current_user, kAccessibilityKey, kTextScaleFactor);
  if (!value || !*value) return 1.0;
  const auto percent = (*value)->dword();
  if (!percent) return 1.0;
  const auto held = std::clamp(*percent, kLeastTextScale, kMostTextScale);
  if (held != *percent)
    LOG_WARN(kTarget, "TextScaleFactor {} % is outside {} to {} %, using {} %", *percent, kLeastTextScale,
             kMostTextScale, held);
  return held / 100.0;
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
  const auto key = open_accessibility_key();
  key->on_trouble([](const Error& trouble) {
    LOG_WARN(kTarget, "TextScaleFactor changes are not followed for now, trying again: {}",
             trouble.long_form());
  });
  for (;;) {
    if (!key->wait_for_change()) {
      LOG_ERROR(kTarget, "Failed to listen for TextScaleFactor changes.");
      return;
    }
    LOG_DEBUG(kTarget, "TextScaleFactor registry value changed to: {}", read_text_scale_factor());
    reapply_last_request();
  }
}

std::unique_ptr<platform::RegistryKey> WindowSizing::open_accessibility_key() const {
  for (bool failed_before = false;; failed_before = true) {
    auto key = registry_->open(platform::Hive::current_user, kAccessibilityKey, platform::KeyAccess::notify);
    if (key) {
      // The text scale may have changed while the key could not be opened.
      if (failed_before) reapply_last_request();
      return std::move(key).value();
    }
    if (!failed_before) LOG_ERROR(kTarget, "Failed to open registry key for TextScaleFactor.");
    std::this_thread::sleep_for(reopen_period_);
  }
}

void WindowSizing::reapply_last_request() const {
  // The page's own size, not the window's: the window's size already holds
  // the old scale and would grow at every change. Read where the page's
  // resizes run, so a newer one from the page is never undone by an older size.
  desktop_->post([this] {
    if (const auto request = last_request()) resize_main_window(request->width, request->height, false);
  });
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
