/*
 * Implements the Linux host on GTK and WebKitGTK. App and AppBuilder are thin handles over a
 * shared AppState that holds windows, trays, resources, listeners and the event loop. An event
 * from any thread is checked against the listener table, then posted through ui to the loop's
 * thread. There AppState::emit turns each listener into a dispatch script that runs in that
 * window's web view. run creates the configured windows, calls the setup hook, raises ready, runs
 * the GLib main loop, raises exit and releases the GTK objects. end_loop stops the loop for exit
 * and for SIGTERM, and only records a code asked before the loop runs.
 */
#include <glib-unix.h>

#include <asio/post.hpp>
#include <csignal>
#include <exception>

#include "host/app_state_linux.h"
#include "host/page_scripts.h"
#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host";

// Finishes a script run and lets go of the event's hold on its emitter.
void page_ran_script(GObject* view, GAsyncResult* result, gpointer user_data) {
  // Takes back ownership of the heap shared_ptr made in dispatch_to_page, so the hold is dropped
  // when this returns, whether or not the script succeeded.
  std::unique_ptr<std::shared_ptr<PageTaken>> hold(static_cast<std::shared_ptr<PageTaken>*>(user_data));
  GError* error = nullptr;
  // The result value and any error are only released; the outcome is not reported anywhere.
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

}  // namespace

AppState::~AppState() {
  ui.close();
  if (workers) workers->shut_down();
}

std::uint32_t AppState::add_resource(Resource resource) {
  // Hands out the counter's value and advances it, so ids are not reused while the counter does
  // not wrap.
  const auto rid = next_rid++;
  resources.emplace(rid, std::move(resource));
  return rid;
}

void AppState::dispatch_to_page(std::string_view window_label, std::int64_t handler,
                                const nlohmann::ordered_json& payload, std::shared_ptr<PageTaken> taken) {
  std::shared_ptr<WindowState> window;
  {
    // Only the lookup holds the mutex; the copied shared_ptr keeps the window state alive after
    // the lock is released.
    std::lock_guard lock(mutex);
    const auto found = windows.find(window_label);
    if (found == windows.end()) return;
    window = found->second;
  }
  // A window whose view is gone drops the event, and any hold passed in is released with taken.
  if (!window->view) return;
  const auto script = dispatch_script(handler, payload);
  // Named first: the order in which arguments are evaluated is unspecified.
  const GAsyncReadyCallback ran = taken ? &page_ran_script : nullptr;
  // This heap copy travels as user data to page_ran_script, which deletes it; without taken,
  // neither a callback nor data is passed.
  auto* hold = taken ? new std::shared_ptr<PageTaken>(std::move(taken)) : nullptr;
  webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, ran, hold);
}

void AppState::emit(std::optional<std::string_view> window_label, std::string_view event,
                    const nlohmann::ordered_json& payload, std::shared_ptr<PageTaken> taken) {
  // window_label narrows the listeners to one window, and nullopt means every window. Every
  // dispatch gets a copy of the same hold.
  for (const auto& listener : listeners.of(event, window_label)) {
    dispatch_to_page(listener.window_label, listener.handler,
                     {{"event", listener.event}, {"id", listener.id}, {"payload", payload}}, taken);
  }
}

void AppState::remove_tray(const std::shared_ptr<TrayState>& tray) {
  {
    std::lock_guard lock(mutex);
    // Erased under the lock first, so tray_by_id no longer finds the tray while its icon is torn
    // down.
    trays.erase(tray->id);
  }
  resources.erase(tray->rid);
  if (tray->icon) {
    // GtkStatusIcon is deprecated in GTK 3; the macros silence that warning for this call only.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(tray->icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(tray->icon);
    tray->icon = nullptr;
  }
}

void AppState::release_gtk_objects() {
  std::map<std::string, std::shared_ptr<TrayState>, std::less<>> old_trays;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> old_windows;
  {
    std::lock_guard lock(mutex);
    // Both tables are taken under the lock and released outside it. trays is copied, not swapped,
    // because remove_tray erases each entry itself.
    old_trays = trays;
    old_windows.swap(windows);
  }
  for (auto& [id, tray] : old_trays) remove_tray(tray);
  for (auto& [rid, resource] : resources) {
    // Only pixbuf resources hold a reference to drop; other kinds are just cleared.
    if (auto* image = std::get_if<GdkPixbuf*>(&resource)) g_object_unref(*image);
  }
  resources.clear();
  for (auto& [label, window] : old_windows) {
    if (window->window) gtk_widget_destroy(GTK_WIDGET(window->window));
    window->window = nullptr;
    window->view = nullptr;
  }
  // Each pointer is nulled after release, so a second call finds nothing left to release.
  if (web_context) g_object_unref(web_context);
  web_context = nullptr;
  if (origin_filter) webkit_user_content_filter_unref(origin_filter);
  origin_filter = nullptr;
}

std::optional<Window> App::get_window(std::string_view label) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->windows.find(label);
  if (found == state_->windows.end()) return std::nullopt;
  // The handle is made while the lock is held, so the entry cannot be replaced between the lookup
  // and the handle.
  return state_->window_handle(found->second);
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->trays.find(id);
  if (found == state_->trays.end()) return std::nullopt;
  return state_->tray_handle(found->second);
}

Result<void> App::emit(std::string_view event, nlohmann::ordered_json payload,
                       std::function<void()> taken) const {
  return emit_to_all(event, std::move(payload), std::move(taken), false);
}

Result<void> App::emit_retained(std::string_view event, nlohmann::ordered_json payload,
                                std::function<void()> taken) const {
  return emit_to_all(event, std::move(payload), std::move(taken), true);
}

Result<void> App::emit_to_all(std::string_view event, nlohmann::ordered_json payload,
                              std::function<void()> taken, bool retained) const {
  bool has_window = false;
  {
    std::lock_guard lock(state_->mutex);
    has_window = !state_->windows.empty();
  }
  // The windows go when the loop ends; say which of the two it was.
  if (!has_window)
    return state_->ui.has_closed() ? UiThread::closed_error()
                                   : Error("there is no window to receive the event");
  // Either call answers whether any page listens now; with retained the payload is also kept for
  // later listeners.
  const bool heard = retained ? state_->listeners.retain(event, payload) : state_->listeners.heard(event);
  // An event that no page listens to needs no trip to the loop's thread.
  if (!heard) {
    // Even with no listener, a closed loop is reported as an error, and taken is then not called.
    if (state_->ui.has_closed()) return UiThread::closed_error();
    // With no listener taken runs right away, on the caller's thread.
    if (taken) taken();
    return {};
  }
  // Held from here on, so that an event dropped with the loop's queue is taken too.
  auto hold = taken ? std::make_shared<PageTaken>(std::move(taken)) : nullptr;
  // The event is copied into a std::string because the view may not outlive the caller; the
  // payload and hold are moved into the task.
  const bool posted = state_->ui.post(
      [state = state_, event = std::string(event), payload = std::move(payload),
       hold = std::move(hold)]() mutable { state->emit(std::nullopt, event, payload, std::move(hold)); });
  if (!posted) return UiThread::closed_error();
  return {};
}

void App::emit_to(std::string_view label, std::string_view event, nlohmann::ordered_json payload) const {
  // Unlike emit there is no window or listener check, and the post's result is ignored.
  state_->ui.post([state = state_, label = std::string(label), event = std::string(event),
                   payload = std::move(payload)] { state->emit(label, event, payload); });
}

asio::any_io_executor App::executor() const {
  // call_once makes the pool once even when several threads ask first. It has 2 to 8 threads: 16
  // cores give 8, and 1 core or an unknown count (0) gives 2.
  std::call_once(state_->workers_once, [&] {
    const auto threads = std::clamp(std::thread::hardware_concurrency(), 2U, 8U);
    // An exception that escapes a task ends the process, as it always has.
    state_->workers = std::make_unique<workers::WorkerPool>(threads, "", [](std::exception_ptr) { std::terminate(); });
  });
  return state_->workers->executor();
}

void App::spawn(std::function<void()> task) const {
  // Exceptions derived from std::exception are logged here; anything else reaches the pool's
  // handler, which terminates.
  asio::post(executor(), [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& error) {
      LOG_ERROR(kLogTarget, "a task on the worker pool failed: {}", error.what());
    }
  });
}

void App::run_on_main_thread(std::function<void()> task) const {
  state_->ui.post(std::move(task));
}

const config::AppContext& App::context() const {
  return state_->context;
}

void AppState::end_loop(int code) {
  // Without a running loop the code is only recorded; run hands it back to end_loop once the loop
  // runs.
  if (!loop || !g_main_loop_is_running(loop)) {
    exit_before_loop = code;
    return;
  }
  exit_code = code;
  // exit_requested is raised before the quit, with the code that run will return.
  if (on_event) {
    App app = handle();
    on_event(app, RunEvent{RunEventKind::exit_requested, code});
  }
  g_main_loop_quit(loop);
}

void App::exit(int code) const {
  // Posted, so end_loop runs where the ui queue runs its tasks and not on the caller's thread.
  state_->ui.post([state = state_, code] { state->end_loop(code); });
}

void App::exit_on_terminate_request(int code) const {
  struct Request {
    // A weak reference, so a signal that arrives after the app state is gone is ignored.
    std::weak_ptr<AppState> app;
    int code;
  };
  g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, SIGTERM,
      +[](gpointer data) -> gboolean {
        const auto* request = static_cast<Request*>(data);
        if (const auto app = request->app.lock()) app->end_loop(request->code);
        // The source stays installed, so every later SIGTERM asks for the exit again.
        return G_SOURCE_CONTINUE;
      },
      new Request{state_, code}, +[](gpointer data) { delete static_cast<Request*>(data); });
}

Result<int> App::run(RunEventHandler on_event) {
  if (!state_->ui.is_current()) return Error("the event loop must run on the thread that built the app");
  state_->on_event = std::move(on_event);
  // The content filter is compiled before the web context and any window are made.
  auto filter = compile_origin_filter(state_->data_dir / "content-filters");
  if (!filter) return Error("failed to prepare the web views").caused_by(std::move(filter).error());
  state_->origin_filter = *filter;
  state_->web_context = create_web_context(*state_);

  for (const auto& config : state_->context.config.windows) {
    if (!config.create_at_startup) continue;
    auto window = create_window(*state_, config);
    if (!window) {
      // A failed window releases the windows already made, so no partial set remains.
      state_->release_gtk_objects();
      return Error(fmt::format("failed to create window {}", config.label))
          .caused_by(std::move(window).error());
    }
    std::lock_guard lock(state_->mutex);
    state_->windows.emplace(config.label, std::move(*window));
  }

  // A copy of the handle, sharing state_, is what the hook and the event handler receive.
  App app = *this;
  if (state_->setup) {
    if (auto setup = state_->setup(app); !setup) {
      state_->release_gtk_objects();
      return Error("the setup hook failed").caused_by(std::move(setup).error());
    }
  }

  // The loop exists before ready is raised but is not running yet, so an exit asked from the
  // handler is only recorded by end_loop.
  state_->loop = g_main_loop_new(nullptr, FALSE);
  if (state_->on_event) state_->on_event(app, RunEvent{RunEventKind::ready, 0});
  if (state_->exit_before_loop) {
    // The idle source fires once the loop runs and passes the recorded code to end_loop, which now
    // finds the loop running; exchange clears the record.
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* state = static_cast<AppState*>(data);
          state->end_loop(*std::exchange(state->exit_before_loop, std::nullopt));
          return G_SOURCE_REMOVE;
        },
        state_.get());
  }
  // Blocks until end_loop quits the loop.
  g_main_loop_run(state_->loop);
  g_main_loop_unref(state_->loop);
  state_->loop = nullptr;

  // exit is raised after the loop has stopped. ui is closed next, so later posts fail, and the GTK
  // objects go last.
  if (state_->on_event) state_->on_event(app, RunEvent{RunEventKind::exit, state_->exit_code});
  state_->on_event = nullptr;
  state_->ui.close();
  state_->release_gtk_objects();
  return state_->exit_code;
}

AppBuilder& AppBuilder::shell_plugin() {
  shell_ = true;
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::local_data_dir(std::filesystem::path folder) {
  local_data_dir_ = std::move(folder);
  return *this;
}

Result<App> AppBuilder::build(config::AppContext context) {
  // Each missing input is rejected before GTK is touched.
  if (context.config.identifier.empty()) return Error("the configuration has no identifier");
  if (!context.assets) return Error("the configuration has no embedded files");
  if (local_data_dir_.empty()) return Error("no local data folder was given");
  if (!gtk_init_check(nullptr, nullptr)) return Error("failed to initialise GTK: cannot open the display");

  auto state = std::make_shared<AppState>(std::move(context));
  state->data_dir = local_data_dir_ / state->context.config.identifier;
  state->setup = std::move(setup_);
  state->router.set_app_handler(std::move(handler_));
  // The built-in commands are registered at build time; the shell command is registered only when
  // shell_plugin was called.
  register_window_commands(*state);
  register_tray_commands(*state);
  register_event_commands(*state);
  if (shell_) register_shell_command(*state);
  return App(std::move(state));
}

}  // namespace corvane::host
