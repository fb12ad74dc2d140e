/*
 * Implements the Linux window and monitor queries and commands on GTK and WebKitGTK, converting
 * between GTK's logical pixels and physical pixels by the integer scale factor of the widget or
 * monitor. Every Window method runs its body through on_window, which hands it to app->ui.call and
 * returns an error instead of touching the window once its GtkWindow pointer is null. The App
 * methods call ui.call directly and read the default display. Sizes coming in are logical and
 * rounded, and positions coming in are physical and divided by the scale. Sizes and positions
 * going out are multiplied up to physical pixels.
 */
#include <cmath>
#include <limits>

#include "host/app_state_linux.h"
#include "host/command_args.h"

namespace corvane::host {
namespace {

constexpr double kStandardResolution = 96.0;

// The error that every Window method returns once the window's GtkWindow pointer has been cleared;
// it names the window by its label.
Error window_gone(const WindowState& window) {
  return Error(fmt::format("window {} no longer exists", window.label));
}

// Runs body on the window's state inside app->ui.call and passes its Result back. The null check
// is made inside the call, not before it, so it sees the window as it is when body runs. The
// lambda captures the shared_ptr by value, which keeps the WindowState alive for as long as the
// lambda exists.
template <class T, class F>
Result<T> on_window(const std::shared_ptr<AppState>& app, const std::shared_ptr<WindowState>& window,
                    F body) {
  return app->ui.call<T>([window, body]() -> Result<T> {
    if (!window->window) return window_gone(*window);
    return body(*window);
  });
}

// Multiplies a logical length by the scale and clamps negative results to zero before the unsigned
// cast. For example, 800 at scale 2 gives 1600, and -5 gives 0.
std::uint32_t to_physical(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical * scale));
}

// Turns GDK's nullable monitor into an optional, which is empty when no monitor covers the point.
std::optional<GdkMonitor*> monitor_at(GdkDisplay* display, int x, int y) {
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return std::nullopt;
  return monitor;
}

// Returns the display's primary monitor, or its first monitor when none is marked primary, or null
// when the display reports no monitors.
GdkMonitor* primary(GdkDisplay* display) {
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)) return monitor;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// WebKit draws the page larger by the screen's resolution (Xft.dpi) over 96 by
// itself, while its zoom level still reads 1.0; GTK's whole-number scale goes
// to device pixels and leaves page pixels equal to logical ones.
double font_resolution_zoom(GtkWidget* view) {
  // A resolution of zero or below counts as the standard 96, giving 1.0. At 144 dpi the factor is
  // 1.5.
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(view));
  return resolution > 0.0 ? resolution / kStandardResolution : 1.0;
}

}  // namespace

// Returns the integer scale of the monitor under a point given in GDK's logical coordinates,
// truncated to int. It falls back to 1 when no monitor is found there.
int scale_at(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  const auto monitor = monitor_at(display, static_cast<int>(x), static_cast<int>(y));
  return monitor ? gdk_monitor_get_scale_factor(*monitor) : 1;
}

// Builds a Monitor with both the geometry and the work area in physical pixels. Positions are
// multiplied by the scale directly and may be negative; sizes go through to_physical. A monitor at
// logical (1920,0) of size 1280x720 with scale 2 comes out at (3840,0) with size 2560x1440. A null
// model string becomes empty.
Monitor monitor_info(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const auto physical = [scale](const GdkRectangle& area) {
    return Rect{{area.x * scale, area.y * scale},
                {to_physical(area.width, scale), to_physical(area.height, scale)}};
  };
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle work_area;
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  const Rect whole = physical(area);
  return Monitor{model ? model : "", whole.position, whole.size, static_cast<double>(scale),
                 physical(work_area)};
}

// Applies a size in logical pixels. It must run inside the UI call on a live window, as set_size's
// body does.
void apply_size(WindowState& window, int width, int height) {
  if (!window.resizable) {
    // Equal minimum and maximum sizes tell the window manager that the user may not resize it,
    // while code still can; a GTK window that is not resizable would keep its natural size.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window.window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  // Both the default size and the current size are set, so the size holds whether or not the
  // window has been shown yet.
  gtk_window_set_default_size(window.window, width, height);
  gtk_window_resize(window.window, width, height);
}

const std::string& Window::label() const {
  return state_->label;
}

// Reads the client-area size in logical pixels from gtk_window_get_size and scales it by the
// window's own factor.
Result<PhysicalSize> Window::inner_size() const {
  return on_window<PhysicalSize>(app_, state_, [](WindowState& w) -> Result<PhysicalSize> {
    int width = 0;
    int height = 0;
    gtk_window_get_size(w.window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
  });
}

Result<PhysicalSize> Window::outer_size() const {
  return on_window<PhysicalSize>(app_, state_, [](WindowState& w) -> Result<PhysicalSize> {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
    // Frame extents include the window manager's decorations but are read only for a realized,
    // visible window. Otherwise the code falls back to the client size, so a hidden window reports
    // its inner size.
    if (native && gtk_widget_get_visible(GTK_WIDGET(w.window))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(native, &frame);
      return PhysicalSize{to_physical(frame.width, scale), to_physical(frame.height, scale)};
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
  });
}

// GTK gives the position in logical coordinates, and each coordinate is multiplied by the window's
// scale. For example, (100,50) at scale 2 becomes (200,100).
Result<PhysicalPosition> Window::outer_position() const {
  return on_window<PhysicalPosition>(app_, state_, [](WindowState& w) -> Result<PhysicalPosition> {
    int x = 0;
    int y = 0;
    gtk_window_get_position(w.window, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<double> Window::scale_factor() const {
  return on_window<double>(app_, state_, [](WindowState& w) -> Result<double> {
    // GTK scale factors are integers, so the result is always a whole number.
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
  });
}

Result<Monitor> Window::current_monitor() const {
  return on_window<Monitor>(app_, state_, [](WindowState& w) -> Result<Monitor> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
    // A window without a native GdkWindow has not been realized and has no place on screen, so the
    // display's primary monitor stands in for it.
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : primary(display);
    if (!monitor) return Error("the display has no monitor");
    return monitor_info(monitor);
  });
}

// Rejects non-finite sizes and any side outside 1 to 100000 before entering the UI call, so a bad
// size such as 0 x 600 or NaN never reaches GTK.
Result<void> Window::set_size(config::LogicalSize size) const {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1 ||
      size.width > 1e5 || size.height > 1e5)
    return Error(fmt::format("invalid window size {} x {}", size.width, size.height));
  return on_window<void>(app_, state_, [size](WindowState& w) -> Result<void> {
    // Rounds to the nearest logical pixel, so 799.5 becomes 800. No scaling is applied, because
    // GTK sizes are logical.
    const auto width = static_cast<int>(std::lround(size.width));
    const auto height = static_cast<int>(std::lround(size.height));
    apply_size(w, width, height);
    return {};
  });
}

Result<void> Window::set_page_zoom(double factor) const {
  // Zero, negative and non-finite factors are rejected before any UI call.
  if (!std::isfinite(factor) || factor <= 0) return Error(fmt::format("invalid page zoom {}", factor));
  return on_window<void>(app_, state_, [factor](WindowState& w) -> Result<void> {
    // Divides out WebKit's own resolution enlargement so that the requested factor is the one the
    // user sees. At 144 dpi, a factor of 1.5 sets zoom level 1.0.
    webkit_web_view_set_zoom_level(w.view, factor / font_resolution_zoom(GTK_WIDGET(w.view)));
    return {};
  });
}

Result<void> Window::set_position(PhysicalPosition position) const {
  return on_window<void>(app_, state_, [position](WindowState& w) -> Result<void> {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    // Integer division truncates, so (301,151) at scale 2 moves to logical (150,75).
    // outer_position then reads that back as (300,150).
    gtk_window_move(w.window, position.x / scale, position.y / scale);
    return {};
  });
}

// Defines a no-argument Window method that runs body on the live window, where it is named w, and
// then returns success.
#define CORVANE_WINDOW_ACTION(name, body)                                     \
  Result<void> Window::name() const {                                         \
    return on_window<void>(app_, state_, [](WindowState& w) -> Result<void> { \
      body;                                                                   \
      return {};                                                              \
    });                                                                       \
  }

// These only pass the request to GTK. Their success means the window still existed, not that its
// state changed.
CORVANE_WINDOW_ACTION(show, gtk_widget_show(GTK_WIDGET(w.window)))
CORVANE_WINDOW_ACTION(hide, gtk_widget_hide(GTK_WIDGET(w.window)))
CORVANE_WINDOW_ACTION(set_focus, gtk_window_present(w.window))
CORVANE_WINDOW_ACTION(minimize, gtk_window_iconify(w.window))
CORVANE_WINDOW_ACTION(unminimize, gtk_window_deiconify(w.window))
#undef CORVANE_WINDOW_ACTION

// A window that is not resizable is never maximised or restored, as on other
// desktops; the size hints alone would not stop a window manager from doing it.
Result<void> Window::toggle_maximize() const {
  return on_window<void>(app_, state_, [](WindowState& w) -> Result<void> {
    // For a fixed-size window the call returns success without doing anything, so the caller
    // cannot tell that the request was ignored.
    if (!w.resizable) return {};
    if (gtk_window_is_maximized(w.window))
      gtk_window_unmaximize(w.window);
    else
      gtk_window_maximize(w.window);
    return {};
  });
}

Result<void> Window::start_dragging() const {
  return on_window<void>(app_, state_, [](WindowState& w) -> Result<void> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    // Reads the pointer's position in root-window coordinates, passing null because the screen is
    // not needed, and uses it as the drag's starting point. No triggering event is available, so
    // the primary button and the current time are given.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w.window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

// Defines a no-argument getter that evaluates body on the live window, named w. Body must yield a
// value convertible to Result<type>.
#define CORVANE_WINDOW_QUERY(type, name, body)                                                 \
  Result<type> Window::name() const {                                                          \
    return on_window<type>(app_, state_, [](WindowState& w) -> Result<type> { return body; }); \
  }

// Each gboolean is compared with FALSE so that the result is a plain bool.
CORVANE_WINDOW_QUERY(bool, is_visible, gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE)
CORVANE_WINDOW_QUERY(bool, is_maximized, gtk_window_is_maximized(w.window) != FALSE)
CORVANE_WINDOW_QUERY(bool, is_focused, gtk_window_is_active(w.window) != FALSE)
CORVANE_WINDOW_QUERY(bool, is_decorated, gtk_window_get_decorated(w.window) != FALSE)
CORVANE_WINDOW_QUERY(bool, is_resizable, w.resizable)
CORVANE_WINDOW_QUERY(std::string, title,
                     std::string(gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : ""))
CORVANE_WINDOW_QUERY(bool, is_minimized, [&] {
  // A window with no native GdkWindow has not been realized and counts as not minimized. Otherwise
  // the iconified bit of its GDK state is tested.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window));
  return native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}())
#undef CORVANE_WINDOW_QUERY

Result<std::optional<Monitor>> App::primary_monitor() const {
  return state_->ui.call<std::optional<Monitor>>([]() -> Result<std::optional<Monitor>> {
    GdkMonitor* monitor = primary(gdk_display_get_default());
    // A display with no monitor gives an empty optional, not an error.
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_info(monitor));
  });
}

// Tests the physical point against each monitor's physical rectangle and returns the first monitor
// that contains it. Left and top edges are inclusive; right and bottom edges are exclusive, so
// with a 2560-wide monitor at x 0, x 2560 falls outside it. monitor_info builds each Monitor in
// full before the test.
Result<std::optional<Monitor>> App::monitor_from_point(double x, double y) const {
  return state_->ui.call<std::optional<Monitor>>([x, y]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      const Monitor monitor = monitor_info(gdk_display_get_monitor(display, i));
      const double left = monitor.position.x;
      const double top = monitor.position.y;
      if (x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height)
        return std::optional<Monitor>(monitor);
    }
    return std::optional<Monitor>();
  });
}

Result<std::vector<Monitor>> App::available_monitors() const {
  return state_->ui.call<std::vector<Monitor>>([]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> out;
    // Monitors are listed in GDK's index order, and the list is empty when the display reports
    // none.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
    return out;
  });
}

Result<PhysicalPosition> App::cursor_position() const {
  return state_->ui.call<PhysicalPosition>([]() -> Result<PhysicalPosition> {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return Error("the display has no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK reports the pointer in logical coordinates. They are scaled by the monitor under the
    // pointer, or by 1 when none is found, not by any window's scale. For example, (500,300) on a
    // scale-2 monitor gives (1000,600).
    const int scale = scale_at(x, y);
    return PhysicalPosition{x * scale, y * scale};
  });
}

}  // namespace corvane::host
