#include "helpers/window_sizing.h"

#include <cmath>
#include <exception>
#include <thread>

#include "logging/log.h"

namespace corvane::helpers {
namespace {

constexpr auto kTarget = "tessary_lib::helpers::window_sizing";
constexpr auto kAccessibilityKey = R"(SOFTWARE\Microsoft\Accessibility)";
constexpr auto kTextScaleFactor = "TextScaleFactor";
constexpr double kStandardPixelsPerInch = 96.0;
constexpr LogicalSize kDefaultSize{400.0, 1000.0};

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
  const LogicalSize size{std::round(width * scale), std::round(height * scale)};
  LOG_DEBUG(kTarget, "Resizing window to width: {}, height: {}", size.width, size.height);

  const auto window = desktop_->window(kMainWindow);
  if (!window) {
    LOG_ERROR(kTarget, "Failed to get window");
    return;
  }
  if (const auto resized = window->set_logical_size(size.width, size.height); !resized) {
    LOG_ERROR(kTarget, "Failed to set window size: {}", resized.error());
    return;
  }
  if (!reposition) return;
  if (const auto moved = move_window(*window, calculate_window_position(*desktop_, size)); !moved)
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
