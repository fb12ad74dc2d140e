#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "helpers/desktop.h"
#include "helpers/window_positioner.h"
#include "platform/display.h"
#include "platform/registry.h"

namespace corvane::helpers {

// Sizes window main by the display and text scale, and follows the text scale.
class WindowSizing {
 public:
  // The text-scale watcher tries again to open a key that it could not every
  // `reopen_period`.
  WindowSizing(std::shared_ptr<const Desktop> desktop, std::shared_ptr<const platform::Registry> registry,
               std::shared_ptr<const platform::Display> display,
               std::chrono::milliseconds reopen_period = std::chrono::seconds(5));

  // The page's request (page pixels): remembered for the text-scale watcher,
  // then applied and the window placed again.
  void resize_window(double width, double height);

  // Sets window main's logical size to the request scaled by display and text
  // scale (halves rounded away from zero), held to the work area, and zooms the
  // page to fill it (less than the scale when the width is held); with
  // `reposition`, places it again; without, leaves it where it is unless it no
  // longer fits there. Failures are logged.
  void resize_main_window(double width, double height, bool reposition) const;

  // The current user's TextScaleFactor as a factor (125 gives 1.25); 1.0 when
  // it is missing, unreadable or not a DWORD. A value outside 100 to 225 % is
  // held to that range, with a warning that names it.
  double read_text_scale_factor() const;

  // Window main's inner size in physical pixels; 400 × 1000 when unreadable.
  LogicalSize current_window_size() const;

  // Waits for changes of the Accessibility key's values (or for the key to
  // appear) and re-applies the page's last request after each one, on the
  // thread where the page's requests run. A key that cannot be opened is tried
  // again until it can. Returns only when a wait fails.
  void watch_text_scale_factor() const;

 private:
  std::unique_ptr<platform::RegistryKey> open_accessibility_key() const;
  // Re-applies the page's last request where the page's requests run.
  void reapply_last_request() const;
  std::optional<LogicalSize> last_request() const;

  std::shared_ptr<const Desktop> desktop_;
  std::shared_ptr<const platform::Registry> registry_;
  std::shared_ptr<const platform::Display> display_;
  std::chrono::milliseconds reopen_period_;
  mutable std::mutex request_mutex_;
  std::optional<LogicalSize> last_request_;
};

// Runs watch_text_scale_factor on a detached thread of its own.
void start_text_scale_watcher(std::shared_ptr<const WindowSizing> sizing);

}  // namespace corvane::helpers
