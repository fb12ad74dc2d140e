/*
 * Adapts host::App to the helpers::Desktop interface and to agent::EventEmitter. The to_helpers
 * overloads copy host geometry field by field into the helpers structs, and convert applies one of
 * them to a Result, passing an error through untouched. HostWindow and HostTrayIcon wrap host
 * handles and forward each call, widening integer positions to double. HostDesktop hands them out
 * as new shared objects, or as null when the host has none. The emitter forwards events and their
 * taken values to the application.
 */
#include "app/host_desktop.h"

namespace corvane::app {
namespace {

helpers::PhysicalSize to_helpers(host::PhysicalSize size) {
  return {size.width, size.height};
}

helpers::Monitor to_helpers(const host::Monitor& monitor) {
  // work_area is unpacked as a position and a size, which become the helpers area's x, y, width
  // and height.
  const auto& [work_position, work_size] = monitor.work_area;
  return {monitor.position.x,
          monitor.position.y,
          monitor.size.width,
          monitor.size.height,
          monitor.scale_factor,
          helpers::MonitorArea{work_position.x, work_position.y, work_size.width, work_size.height}};
}

// Three cases: an error passes on, no monitor gives an empty optional, and otherwise the monitor
// is converted.
Result<std::optional<helpers::Monitor>> to_helpers(Result<std::optional<host::Monitor>> monitor) {
  if (!monitor) return std::move(monitor).error();
  if (!*monitor) return std::optional<helpers::Monitor>();
  return std::optional(to_helpers(**monitor));
}

// To(*)(From) is fixed by the explicit template arguments at each call, which selects one
// to_helpers overload from the set.
template <class From, class To>
Result<To> convert(Result<From> result, To (*to)(From)) {
  if (!result) return std::move(result).error();
  return to(*result);
}

class HostWindow final : public helpers::Window {
 public:
  explicit HostWindow(host::Window window) : window_(std::move(window)) {}

  Result<helpers::PhysicalSize> inner_size() const override {
    return convert<host::PhysicalSize, helpers::PhysicalSize>(window_.inner_size(), to_helpers);
  }
  Result<helpers::PhysicalSize> outer_size() const override {
    return convert<host::PhysicalSize, helpers::PhysicalSize>(window_.outer_size(), to_helpers);
  }
  Result<double> scale_factor() const override { return window_.scale_factor(); }
  Result<helpers::Point> outer_position() const override {
    auto position = window_.outer_position();
    if (!position) return std::move(position).error();
    // Host coordinates become doubles; for example, an outer position of (-8, 120) gives
    // Point{-8.0, 120.0}.
    return helpers::Point{static_cast<double>(position->x), static_cast<double>(position->y)};
  }
  Result<void> set_logical_size(double width, double height) override {
    return window_.set_size({width, height});
  }
  Result<void> set_page_zoom(double factor) override { return window_.set_page_zoom(factor); }
  Result<void> set_physical_position(std::int32_t x, std::int32_t y) override {
    return window_.set_position({x, y});
  }
  Result<void> show() override { return window_.show(); }
  Result<void> set_focus() override { return window_.set_focus(); }

 private:
  host::Window window_;
};

class HostTrayIcon final : public helpers::TrayIcon {
 public:
  explicit HostTrayIcon(host::TrayIcon icon) : icon_(std::move(icon)) {}

  Result<std::optional<helpers::TrayRect>> rect() const override {
    auto rect = icon_.rect();
    if (!rect) return std::move(rect).error();
    // The host may know the icon but not its rectangle; that gives an empty optional rather than
    // an error.
    if (!*rect) return std::optional<helpers::TrayRect>();
    const auto& [position, size] = **rect;
    return std::optional(helpers::TrayRect{static_cast<double>(position.x), static_cast<double>(position.y),
                                           static_cast<double>(size.width),
                                           static_cast<double>(size.height)});
  }

 private:
  host::TrayIcon icon_;
};

}  // namespace

std::shared_ptr<helpers::Window> HostDesktop::window(std::string_view label) const {
  auto window = app_.get_window(label);
  // No window with that label gives a null pointer rather than an error.
  if (!window) return nullptr;
  // Each call wraps the host window in a new adapter; nothing is cached.
  return std::make_shared<HostWindow>(std::move(*window));
}

std::shared_ptr<helpers::TrayIcon> HostDesktop::tray_by_id(std::string_view id) const {
  auto icon = app_.tray_by_id(id);
  if (!icon) return nullptr;
  return std::make_shared<HostTrayIcon>(std::move(*icon));
}

Result<std::optional<helpers::Monitor>> HostDesktop::primary_monitor() const {
  return to_helpers(app_.primary_monitor());
}

Result<std::optional<helpers::Monitor>> HostDesktop::monitor_from_point(double x, double y) const {
  return to_helpers(app_.monitor_from_point(x, y));
}

Result<helpers::Point> HostDesktop::cursor_position() const {
  auto position = app_.cursor_position();
  if (!position) return std::move(position).error();
  return helpers::Point{static_cast<double>(position->x), static_cast<double>(position->y)};
}

void HostDesktop::post(std::function<void()> task) const {
  app_.run_on_main_thread(std::move(task));
}

Result<void> HostEventEmitter::emit(std::string_view event, const nlohmann::ordered_json& payload,
                                    Taken taken) {
  // The event name, payload and taken value go straight to the application, and its result is
  // returned to the caller.
  return app_.emit(event, payload, std::move(taken));
}

Result<void> HostEventEmitter::emit_retained(std::string_view event, const nlohmann::ordered_json& payload,
                                             Taken taken) {
  return app_.emit_retained(event, payload, std::move(taken));
}

}  // namespace corvane::app
