/*
 * Brings window main forward for a reminder. It looks the window up and moves it to the position
 * the positioner computes from the window's current outer size on the monitor under the cursor. It
 * then shows the window and gives it the focus.
 */
#include "helpers/reminder_window.h"

#include "helpers/window_positioner.h"
#include "logging/log.h"

namespace corvane::helpers {
namespace {

constexpr auto kTarget = "tessary_lib::frontend::handlers";

}  // namespace

void show_reminder_window(const Desktop& desktop) {
  const auto window = desktop.window(kMainWindow);
  if (!window) {
    LOG_ERROR(kTarget, "Failed to get window");
    return;
  }
  // std::nullopt asks for no new logical size, so the window's outer size decides the position.
  if (const auto moved = move_window(*window, calculate_window_position(desktop, std::nullopt)); !moved) {
    LOG_ERROR(kTarget, "Failed to set window position: {}", moved.error());
    return;
  }
  if (const auto shown = window->show(); !shown)
    LOG_ERROR(kTarget, "Failed to show window: {}", shown.error());
  if (const auto focused = window->set_focus(); !focused)
    LOG_ERROR(kTarget, "Failed to set focus to window: {}", focused.error());
}

}  // namespace corvane::helpers
