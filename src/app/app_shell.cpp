/*
 * Connects the host application to the page's commands and the agent forwarders. register_with
 * installs callbacks that capture this shell; attach then builds the CommandContext from the built
 * application. Until attach runs, handle_invoke answers nothing and on_setup skips the text-scale
 * watcher. The context's HostDesktop is shared with its WindowSizing, so sizing and commands act
 * on the same application. At the ready event three forwarder tasks are spawned on the
 * application's executor, each with its own emitter, and an exception from any of them is logged.
 */
#include "app/app_shell.h"

#include <asio/co_spawn.hpp>
#include <system_error>

#include "app/host_desktop.h"
#include "connection/agent/forwarders.h"
#include "helpers/window_sizing.h"
#include "logging/log.h"
#include "logging/task_failure.h"

namespace corvane::app {
namespace {

// Log target shared by this file's messages.
constexpr auto kTarget = "tessary_lib";

// The forwarders take their emitter by reference: each task keeps its own.
asio::awaitable<void> notifications(HostEventEmitter emitter, agent::AgentState& state) {
  co_await agent::forward_notifications(state, emitter);
}

asio::awaitable<void> commands(HostEventEmitter emitter, agent::AgentState& state) {
  co_await agent::forward_commands(state, emitter);
}

asio::awaitable<void> health(HostEventEmitter emitter, agent::AgentState& state,
                             conn::ConnectionManager& connections) {
  co_await agent::forward_health(state, emitter, connections);
}

}  // namespace

AppShell::AppShell(ShellServices services) : services_(std::move(services)) {}

host::AppBuilder& AppShell::register_with(host::AppBuilder& builder) {
  // Both lambdas capture this as a raw pointer, so the shell must stay at its address for as long
  // as the application can call them.
  return builder.shell_plugin()
      .setup([this](host::App& app) { return on_setup(app); })
      .command_handler([this](host::Invocation& invocation) { return handle_invoke(invocation); });
}

void AppShell::attach(const host::App& app) {
  auto desktop = std::make_shared<HostDesktop>(app);
  commands_ = CommandContext{
      .desktop = desktop,
      .sizing = std::make_shared<helpers::WindowSizing>(desktop, services_.registry, services_.display),
      .registry = services_.registry,
      .dwm = services_.dwm,
      .environment = &services_.environment,
      .agent = &services_.agent,
      .connections = &services_.connections,
      .executor = app.executor(),
  };
}

bool AppShell::handle_invoke(host::Invocation& invocation) const {
  // An empty context short-circuits to false, and the invocation is left unanswered.
  return commands_ && app::handle_invoke(*commands_, invocation);
}

Result<void> AppShell::on_setup(host::App& app) const {
  if (!app.get_window(helpers::kMainWindow)) return {};
  if (commands_) {
    try {
      helpers::start_text_scale_watcher(commands_->sizing);
    } catch (const std::system_error& error) {
      return Error("failed to start the text-scale watcher").caused_by(Error(error.what()));
    }
  }
  // A missing tray icon is only logged; setup still succeeds.
  if (!app.tray_by_id(helpers::kTrayIcon)) LOG_ERROR(kTarget, "Failed to get tray by id");
  return {};
}

void AppShell::on_run_event(host::App& app, const host::RunEvent& event) const {
  if (event.kind != host::RunEventKind::ready) return;
  LOG_INFO(kTarget, "App is ready");
  const auto pool = app.executor();
  asio::co_spawn(pool, notifications(HostEventEmitter(app), services_.agent),
                 logging::LogTaskFailure(kTarget, "forward_notifications"));
  asio::co_spawn(pool, commands(HostEventEmitter(app), services_.agent),
                 logging::LogTaskFailure(kTarget, "forward_commands"));
  asio::co_spawn(pool, health(HostEventEmitter(app), services_.agent, services_.connections),
                 logging::LogTaskFailure(kTarget, "forward_health"));
}

}  // namespace corvane::app
