/*
 * Registers the page-callable commands for windows, monitors, app info and events on the router.
 * Window commands share one shape: `window_command` picks the target window from the "label"
 * argument or the calling window, runs the operation, and `answer` either resolves with the result
 * as JSON or rejects with the error text. Monitor and cursor commands go straight to the app
 * handle. Event commands connect the page's handler ids to `app.listeners`, and emit through
 * `app.emit`.
 */
#include "host/app_state_linux.h"
#include "host/command_args.h"

namespace corvane::host {
namespace {

// The `to_json` overloads fix the JSON shape of each result type. The `answer` template picks one
// by overload resolution, so an operation with a new result type needs an overload here.
nlohmann::json to_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}
nlohmann::json to_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}
nlohmann::json to_json(bool value) {
  return value;
}
nlohmann::json to_json(double value) {
  return value;
}
nlohmann::json to_json(const std::string& value) {
  return value;
}
nlohmann::json to_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", to_json(monitor.position)},
          {"size", to_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor}};
}
// A missing monitor is sent as JSON null.
nlohmann::json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}
nlohmann::json to_json(const std::vector<Monitor>& monitors) {
  auto out = nlohmann::json::array();
  for (const auto& monitor : monitors) out.push_back(to_json(monitor));
  return out;
}

// For `Result<void>` this non-template overload wins, and success resolves with null.
void answer(const Responder& responder, const Result<void>& result) {
  if (result)
    responder.resolve(nullptr);
  else
    responder.reject(result.error().text());
}

template <class T>
void answer(const Responder& responder, const Result<T>& result) {
  if (result)
    responder.resolve(to_json(*result));
  else
    responder.reject(result.error().text());
}

// The window a window command names ("label"), the calling window by default.
Window target_window(AppState& app, const Invocation& call) {
  // Example: a call from window "main" with no label targets "main", while {"label":"settings"}
  // targets "settings". An unknown label throws `ArgumentError` instead of answering.
  const auto label = read_optional_arg<std::string>(call.args, "label", call.window_label);
  auto window = app.handle().get_window(label);
  if (!window) throw ArgumentError(fmt::format("window not found: {}", label));
  return *window;
}

template <class Operation>
PluginCommand window_command(AppState& app, Operation operation) {
  // The app is captured by reference, so these commands must not outlive it. Each command keeps
  // its own copy of the operation.
  return [&app, operation](Invocation& call) { answer(call.responder, operation(target_window(app, call))); };
}

}  // namespace

void register_window_commands(AppState& app) {
  auto add = [&](std::string_view name, PluginCommand command) {
    app.router.add_command(fmt::format("plugin:window|{}", name), std::move(command));
  };
  add("show", window_command(app, [](const Window& w) { return w.show(); }));
  add("hide", window_command(app, [](const Window& w) { return w.hide(); }));
  add("set_focus", window_command(app, [](const Window& w) { return w.set_focus(); }));
  add("minimize", window_command(app, [](const Window& w) { return w.minimize(); }));
  add("unminimize", window_command(app, [](const Window& w) { return w.unminimize(); }));
  add("start_dragging", window_command(app, [](const Window& w) { return w.start_dragging(); }));
  add("internal_toggle_maximize", window_command(app, [](const Window& w) { return w.toggle_maximize(); }));
  add("is_visible", window_command(app, [](const Window& w) { return w.is_visible(); }));
  add("is_minimized", window_command(app, [](const Window& w) { return w.is_minimized(); }));
  add("is_maximized", window_command(app, [](const Window& w) { return w.is_maximized(); }));
  add("is_focused", window_command(app, [](const Window& w) { return w.is_focused(); }));
  add("is_decorated", window_command(app, [](const Window& w) { return w.is_decorated(); }));
  add("is_resizable", window_command(app, [](const Window& w) { return w.is_resizable(); }));
  add("title", window_command(app, [](const Window& w) { return w.title(); }));
  add("inner_size", window_command(app, [](const Window& w) { return w.inner_size(); }));
  add("outer_size", window_command(app, [](const Window& w) { return w.outer_size(); }));
  add("outer_position", window_command(app, [](const Window& w) { return w.outer_position(); }));
  add("scale_factor", window_command(app, [](const Window& w) { return w.scale_factor(); }));
  add("current_monitor", window_command(app, [](const Window& w) { return w.current_monitor(); }));
  // These commands need no window, so they skip `target_window` and ignore any label.
  add("primary_monitor",
      [&app](Invocation& call) { answer(call.responder, app.handle().primary_monitor()); });
  add("available_monitors",
      [&app](Invocation& call) { answer(call.responder, app.handle().available_monitors()); });
  add("cursor_position",
      [&app](Invocation& call) { answer(call.responder, app.handle().cursor_position()); });
  add("monitor_from_point", [&app](Invocation& call) {
    answer(call.responder, app.handle().monitor_from_point(read_arg<double>(call.args, "x"),
                                                           read_arg<double>(call.args, "y")));
  });

  // Name and version cannot fail, so they resolve directly without a `Result`.
  app.router.add_command("plugin:app|name",
                         [&app](Invocation& call) { call.responder.resolve(app.context.package.name); });
  app.router.add_command("plugin:app|version", [&app](Invocation& call) {
    call.responder.resolve(app.context.package.version.text());
  });
}

void register_event_commands(AppState& app) {
  app.router.add_command("plugin:event|listen", [&app](Invocation& call) {
    const auto event = read_arg<std::string>(call.args, "event");
    const auto handler = read_arg<std::int64_t>(call.args, "handler");
    // Retained payloads go to the new handler at once. They are sent before the listener id is
    // resolved back to the page.
    const auto listening = app.listeners.listen(call.window_label, event, handler);
    // A page loaded again, or one that listens late, still gets what was kept.
    if (listening.retained) {
      app.dispatch_to_page(call.window_label, handler,
                           {{"event", event}, {"id", listening.id}, {"payload", *listening.retained}});
    }
    call.responder.resolve(listening.id);
  });
  app.router.add_command("plugin:event|unlisten", [&app](Invocation& call) {
    // Keyed by the calling window's label, so a page can remove only its own listeners.
    app.listeners.unlisten(call.window_label, read_arg<std::string>(call.args, "event"),
                           read_arg<std::uint64_t>(call.args, "eventId"));
    call.responder.resolve(nullptr);
  });
  app.router.add_command("plugin:event|emit", [&app](Invocation& call) {
    // No target label is given. The payload defaults to null when it is absent.
    app.emit(std::nullopt, read_arg<std::string>(call.args, "event"),
             read_optional_arg<nlohmann::json>(call.args, "payload", nullptr));
    call.responder.resolve(nullptr);
  });
  app.router.add_command("plugin:event|emit_to", [&app](Invocation& call) {
    const auto target = read_arg<nlohmann::json>(call.args, "target");
    // The target is either an object such as {"label":"main"}, whose label is used, or a plain
    // string such as "main".
    const auto label = target.is_object() ? read_arg<std::string>(target, "label")
                                          : read_arg<std::string>(call.args, "target");
    app.emit(label, read_arg<std::string>(call.args, "event"),
             read_optional_arg<nlohmann::json>(call.args, "payload", nullptr));
    call.responder.resolve(nullptr);
  });
}

}  // namespace corvane::host
