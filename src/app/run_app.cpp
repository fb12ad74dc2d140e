#include "app/run_app.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <string>

#include "app/app_shell.h"
#include "app/disable_flag.h"
#include "app/process_end.h"
#include "logging/task_failure.h"
#include "config/context_thread.h"
#include "connection/agent/keep_grpc_alive.h"
#include "host/app.h"
#include "logging/init_logging.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform_setup/setup_platform.h"
#include "platform_setup/startup_task.h"

namespace corvane::app {
namespace {

constexpr auto kTarget = "tessary_lib";
// The status a shell gives a process that SIGTERM ended.
constexpr int kEndedOnTerminateRequest = 143;

// An error and its causes on one line, for standard error.
std::string one_line(const Error& error) {
  std::string line = error.text();
  for (const auto& cause : error.causes()) line += ": " + cause;
  return line;
}

[[noreturn]] void fail_to_run(const Error& error) {
  fatal_startup_error(fmt::format("Error while running the app: {}", one_line(error)));
}

// Provisions the web view runtime, then keeps the agent link alive for the
// life of the process. Nothing waits for it.
void spawn_startup_task(Runtime& runtime) {
  asio::co_spawn(runtime.executor(),
                 platform_setup::startup_task([] { return platform_setup::setup_platform(); },
                                              [] { return agent::keep_grpc_alive(); }),
                 logging::LogTaskFailure(kTarget, "startup_task"));
}

}  // namespace

void run_app(Runtime& runtime) {
  if (auto initialized = logging::init_logging(); !initialized)
    fatal_startup_error(fmt::format("Failed to initialize logging: {}", initialized.error()));
  LOG_INFO(kTarget, "Logging initialized");

  const auto& folders = platform::system_known_folders();
  const auto disabled = is_disabled(folders);
  if (!disabled) fatal_startup_error(one_line(disabled.error()));
  if (*disabled) {
    LOG_INFO(kTarget, "Not starting corvane-ui as it is disabled.");
    return;
  }
  LOG_INFO(kTarget, "Starting corvane-ui, version: 2.0.0");

  spawn_startup_task(runtime);

  const auto profile = folders.user_profile();
  if (!profile) fail_to_run(profile.error());
  AppShell shell(ShellServices{
      .registry = platform::make_system_registry(*profile),
      .display = platform::make_system_display(),
      .dwm = platform::make_system_dwm(),
      .environment = platform::system_environment(),
      .agent = agent::agent_state(),
      .connections = conn::ConnectionManager::global(),
  });
  host::AppBuilder builder;
  shell.register_with(builder).local_data_dir(*profile / ".local" / "share");

  auto context = config::build_context_on_thread();
  if (!context) fatal_startup_error(one_line(context.error()));
  auto app = builder.build(std::move(*context));
  if (!app) fail_to_run(app.error());
  shell.attach(*app);
  // The signal's default end would skip the leak check, and with it any report.
  if (checks_for_leaks_at_end()) app->exit_on_terminate_request(kEndedOnTerminateRequest);

  const auto exit_code = app->run(
      [&shell](host::App& running, const host::RunEvent& event) { shell.on_run_event(running, event); });
  if (!exit_code) fail_to_run(exit_code.error());
  end_process(*exit_code);
}

}  // namespace corvane::app
