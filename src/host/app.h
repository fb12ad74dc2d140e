#pragma once

#include <asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/app_context.h"
#include "host/geometry.h"
#include "host/invocation.h"

namespace corvane::host {

struct AppState;
struct WindowState;
struct TrayState;

// A window of the app, found by its label. Every operation may be called from
// any thread: it runs on the event loop's thread, and the caller waits for it.
// Do not wait for such a call from a thread that the event loop waits for.
class Window {
 public:
  const std::string& label() const;

  Result<PhysicalSize> inner_size() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<double> scale_factor() const;
  // The monitor that holds most of the window.
  Result<Monitor> current_monitor() const;
  Result<void> set_size(config::LogicalSize size) const;
  // Logical pixels per page pixel; 1.0 shows the page at its own size.
  Result<void> set_page_zoom(double factor) const;
  Result<void> set_position(PhysicalPosition position) const;
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> minimize() const;
  Result<void> unminimize() const;
  Result<void> toggle_maximize() const;
  // Starts a move by the pointer, as a press on a title bar does.
  Result<void> start_dragging() const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_focused() const;
  Result<std::string> title() const;
  Result<bool> is_decorated() const;
  Result<bool> is_resizable() const;

  // Window state for the host's own use (GTK objects).
  const std::shared_ptr<WindowState>& state() const { return state_; }

 private:
  friend struct AppState;
  Window(std::shared_ptr<AppState> app, std::shared_ptr<WindowState> state)
      : app_(std::move(app)), state_(std::move(state)) {}
  std::shared_ptr<AppState> app_;
  std::shared_ptr<WindowState> state_;
};

// A tray icon, found by its id.
class TrayIcon {
 public:
  const std::string& id() const;
  // The icon's rectangle on screen; none while the tray has not placed it.
  Result<std::optional<Rect>> rect() const;

 private:
  friend struct AppState;
  TrayIcon(std::shared_ptr<AppState> app, std::shared_ptr<TrayState> state)
      : app_(std::move(app)), state_(std::move(state)) {}
  std::shared_ptr<AppState> app_;
  std::shared_ptr<TrayState> state_;
};

enum class RunEventKind { ready, exit_requested, exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  int exit_code = 0;  // for exit_requested and exit
};

class App;
using SetupHook = std::function<Result<void>(App&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;

// The running application: a cheap handle that any thread may copy and keep.
class App {
 public:
  std::optional<Window> get_window(std::string_view label) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;

  // Sends `event` with `payload` to every page listener of that name; pages see the
  // payload's keys in its own order. Fails when there is no window to receive it or
  // the event loop has ended. `taken`, when given, runs on the event loop's thread
  // once every listening page has run the event's handler (at once, on the calling
  // thread, when nobody listens); after a failure it is not called.
  Result<void> emit(std::string_view event, nlohmann::ordered_json payload,
                    std::function<void()> taken = {}) const;
  // As emit, and keeps `payload` as the event's latest: a page that starts
  // listening to `event` afterwards (a page loaded again, or one that listens
  // late) is handed it at once.
  Result<void> emit_retained(std::string_view event, nlohmann::ordered_json payload,
                             std::function<void()> taken = {}) const;
  // Sends `event` to the listeners in the window `label` only.
  void emit_to(std::string_view label, std::string_view event, nlohmann::ordered_json payload) const;

  // Runs `task` on the app's worker pool (created on first use).
  void spawn(std::function<void()> task) const;
  // The worker pool's executor, for coroutine tasks (the pool is created on first use).
  asio::any_io_executor executor() const;
  // Runs `task` on the event loop's thread; at once when already there.
  void run_on_main_thread(std::function<void()> task) const;

  Result<std::optional<Monitor>> primary_monitor() const;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const;
  Result<std::vector<Monitor>> available_monitors() const;
  Result<PhysicalPosition> cursor_position() const;

  const config::AppContext& context() const;

  // Asks the event loop to end with `code`; run() then returns it. Asked before
  // the loop runs (from the setup hook or the ready handler), it ends the loop
  // as soon as the loop runs.
  void exit(int code) const;
  // From now on a request to terminate the process (SIGTERM) is an exit with
  // `code`, in place of the signal's default end, which skips the exit path.
  void exit_on_terminate_request(int code) const;

  // Runs the event loop on the calling thread, which must be the thread that
  // built the app. When the loop is ready: the configured windows are created
  // (their pages start loading), the setup hook runs, then `on_event` gets the
  // ready event. Returns the loop's exit code, or why the windows or the setup failed.
  Result<int> run(RunEventHandler on_event);

 private:
  friend class AppBuilder;
  friend struct AppState;
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  Result<void> emit_to_all(std::string_view event, nlohmann::ordered_json payload,
                           std::function<void()> taken, bool retained) const;
  std::shared_ptr<AppState> state_;
};

class AppBuilder {
 public:
  // Lets pages open web, mail and telephone addresses with the system's handler.
  AppBuilder& shell_plugin();
  AppBuilder& setup(SetupHook hook);
  AppBuilder& command_handler(CommandHandler handler);
  // The user's local data folder (~/.local/share): browser data goes to the
  // identifier's folder below it.
  AppBuilder& local_data_dir(std::filesystem::path folder);

  // Initialises GTK on the calling thread and makes the app; windows are made by run().
  Result<App> build(config::AppContext context);

 private:
  bool shell_ = false;
  SetupHook setup_;
  CommandHandler handler_;
  std::filesystem::path local_data_dir_;
};

}  // namespace corvane::host
