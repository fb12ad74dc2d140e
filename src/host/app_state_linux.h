#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "host/app.h"
#include "host/bridge_router.h"
#include "host/event_listeners.h"
#include "host/ui_thread_linux.h"
#include "workers/worker_pool.h"

namespace corvane::host {

// Runs its callback when the last page that was handed an event has run the
// event's script, or when the event is dropped unsent: whoever emits may wait
// for the page before sending more, and is never left waiting.
class PageTaken {
 public:
  explicit PageTaken(std::function<void()> callback) : callback_(std::move(callback)) {}
  ~PageTaken() {
    if (callback_) callback_();
  }
  PageTaken(const PageTaken&) = delete;
  PageTaken& operator=(const PageTaken&) = delete;

 private:
  std::function<void()> callback_;
};

// GTK objects live on the event loop's thread; only that thread touches them.
struct WindowState {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // A window that the user may not resize keeps the size that code gives it.
  bool resizable = true;
};

// Gives the window a logical size; one that is not resizable is held at it.
void apply_size(WindowState& window, int width, int height);

struct TrayState {
  std::string id;
  std::uint32_t rid = 0;
  GtkStatusIcon* icon = nullptr;
  // The page callback that hears the icon's events, and the window of that page.
  std::optional<std::int64_t> handler;
  std::string handler_window;
};

using Resource = std::variant<GdkPixbuf*, std::shared_ptr<TrayState>>;

struct AppState : std::enable_shared_from_this<AppState> {
  explicit AppState(config::AppContext app_context)
      : context(std::move(app_context)), router(context.authority) {}
  ~AppState();

  config::AppContext context;
  std::filesystem::path data_dir;
  SetupHook setup;
  BridgeRouter router;
  UiThread ui;

  // Read from any thread, changed on the loop's thread.
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<TrayState>, std::less<>> trays;

  // Changed on the loop's thread, asked about from any thread.
  EventListeners listeners;

  // The loop's thread only.
  std::map<std::uint32_t, Resource> resources;
  std::uint32_t next_rid = 1;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentFilter* origin_filter = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  // An exit asked for before the loop ran (from the setup hook or the ready
  // handler); run() carries it out once the loop runs.
  std::optional<int> exit_before_loop;
  RunEventHandler on_event;

  std::once_flag workers_once;
  std::unique_ptr<workers::WorkerPool> workers;

  App handle() { return App(shared_from_this()); }
  Window window_handle(std::shared_ptr<WindowState> window) {
    return Window(shared_from_this(), std::move(window));
  }
  TrayIcon tray_handle(std::shared_ptr<TrayState> tray) {
    return TrayIcon(shared_from_this(), std::move(tray));
  }

  std::uint32_t add_resource(Resource resource);
  // `taken`, when given, is held until the page has run the script.
  void dispatch_to_page(std::string_view window_label, std::int64_t handler, const nlohmann::ordered_json& payload,
                        std::shared_ptr<PageTaken> taken = nullptr);
  void emit(std::optional<std::string_view> window_label, std::string_view event,
            const nlohmann::ordered_json& payload, std::shared_ptr<PageTaken> taken = nullptr);
  void remove_tray(const std::shared_ptr<TrayState>& tray);
  // Ends the loop with `code`; on the loop's thread.
  void end_loop(int code);
  // Releases every GTK object; on the loop's thread, after the loop has ended.
  void release_gtk_objects();
};

// Made on the loop's thread when it is ready.
Result<std::shared_ptr<WindowState>> create_window(AppState& app, const config::WindowConfig& config);
WebKitWebContext* create_web_context(AppState& app);
Result<WebKitUserContentFilter*> compile_origin_filter(const std::filesystem::path& folder);

void register_window_commands(AppState& app);
void register_tray_commands(AppState& app);
void register_event_commands(AppState& app);
void register_shell_command(AppState& app);

// Physical pixels of a monitor at a logical point, and conversions.
int scale_at(double x, double y);
Monitor monitor_info(GdkMonitor* monitor);

}  // namespace corvane::host
