#pragma once

#include <memory>
#include <optional>

#include "app/commands/native_commands.h"
#include "connection/agent/agent_state.h"
#include "connection/conn/connection_manager.h"
#include "host/app.h"
#include "platform/display.h"
#include "platform/dwm.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace corvane::app {

// What the shell is made of: the platform's services and the agent link's
// shared state, all living as long as the process (or the test).
struct ShellServices {
  std::shared_ptr<const platform::Registry> registry;
  std::shared_ptr<const platform::Display> display;
  std::shared_ptr<const platform::Dwm> dwm;
  const platform::Environment& environment;
  agent::AgentState& agent;
  conn::ConnectionManager& connections;
};

// The program's side of the desktop application: the command handler, the
// setup hook and the run-event callback. Register it with the builder, then
// attach the built application before running it.
class AppShell {
 public:
  explicit AppShell(ShellServices services);
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Adds the shell plugin, the setup hook and the command handler. The
  // builder's callbacks refer to this shell, which must outlive the application.
  host::AppBuilder& register_with(host::AppBuilder& builder);

  // Takes the built application: commands act on its windows from now on.
  void attach(const host::App& app);

  // Finds no command before attach().
  bool handle_invoke(host::Invocation& invocation) const;

  // With window main: starts the text-scale watcher and looks for the tray
  // icon, which the page normally has not created yet. Fails only when the
  // watcher's thread cannot start.
  Result<void> on_setup(host::App& app) const;

  // At the ready event: starts the notification, command and health
  // forwarders on the host's worker pool. Other events change nothing.
  void on_run_event(host::App& app, const host::RunEvent& event) const;

 private:
  ShellServices services_;
  std::optional<CommandContext> commands_;
};

}  // namespace corvane::app
