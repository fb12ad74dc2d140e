/*
 * Registers the shell plugin's open command, which checks the address and hands it to the
 * desktop's default handler through GIO.
 */
#include <gio/gio.h>

#include "host/app_state_linux.h"
#include "host/command_args.h"
#include "host/shell_address.h"

namespace corvane::host {

void register_shell_command(AppState& app) {
  app.router.add_command("plugin:shell|open", [](Invocation& call) {
    const auto path = read_arg<std::string>(call.args, "path");
    if (!is_openable_address(path))
      return call.responder.reject(fmt::format("Not allowed to open path {}", path));
    GError* error = nullptr;
    // On failure the call is rejected with GLib's message, and the GError is freed once its text
    // has been copied.
    if (!g_app_info_launch_default_for_uri(path.c_str(), nullptr, &error)) {
      const std::string reason = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return call.responder.reject(fmt::format("failed to open {}: {}", path, reason));
    }
    call.responder.resolve(nullptr);
  });
}

}  // namespace corvane::host
