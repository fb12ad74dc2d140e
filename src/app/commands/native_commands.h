#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>

#include "connection/agent/agent_state.h"
#include "connection/conn/connection_manager.h"
#include "helpers/desktop.h"
#include "helpers/window_sizing.h"
#include "host/invocation.h"
#include "platform/dwm.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace corvane::app {

// What the page's own commands reach. Copied into every asynchronous command.
struct CommandContext {
  std::shared_ptr<const helpers::Desktop> desktop;
  // Keeps the page's last requested size for the text-scale watcher.
  std::shared_ptr<helpers::WindowSizing> sizing;
  std::shared_ptr<const platform::Registry> registry;
  std::shared_ptr<const platform::Dwm> dwm;
  const platform::Environment* environment = nullptr;
  agent::AgentState* agent = nullptr;
  conn::ConnectionManager* connections = nullptr;
  // Runs the asynchronous commands: the host's worker pool, not the runtime.
  asio::any_io_executor executor;
};

// The command handler: serves resize_window, display_reminder and
// check_is_dark_themed on the spot, and get_demo_mode, get_latest_health,
// get_latest_notifications and dismiss_notification as tasks on the
// context's executor, which answer later. Returns false, without answering,
// for any other name. The page's arguments never supply the application.
bool handle_invoke(const CommandContext& context, host::Invocation& invocation);

}  // namespace corvane::app
