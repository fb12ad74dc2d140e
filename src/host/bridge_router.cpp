/*
 * Routes each page call to one answerer. A caller that may_call rejects is refused first.
 * "plugin:" commands must pass the permission table and be registered. All other names go to the
 * app's handler. An exception thrown by any handler becomes a rejection carrying its message.
 */
#include "host/bridge_router.h"

#include <fmt/format.h>

#include <exception>

namespace corvane::host {

std::string not_found_text(std::string_view command) {
  return fmt::format("command {} not found", command);
}

void BridgeRouter::add_command(std::string key, PluginCommand command) {
  // A second registration under the same key replaces the first.
  commands_.insert_or_assign(std::move(key), std::move(command));
}

void BridgeRouter::route(Invocation invocation, const Caller& caller) const {
  const auto& name = invocation.name;
  if (!may_call(caller)) return invocation.responder.reject(config::refusal_text(name));

  if (name.starts_with("plugin:")) {
    // Framework commands are checked as calls from a local page of the calling window.
    if (!authority_.allows(name, invocation.window_label, config::PageOrigin::local))
      return invocation.responder.reject(config::refusal_text(name));
    const auto found = commands_.find(name);
    if (found == commands_.end()) return invocation.responder.reject(not_found_text(name));
    try {
      found->second(invocation);
    } catch (const std::exception& error) {
      invocation.responder.reject(error.what());
    }
    return;
  }

  try {
    if (!app_handler_ || !app_handler_(invocation)) invocation.responder.reject(not_found_text(name));
  } catch (const std::exception& error) {
    invocation.responder.reject(error.what());
  }
}

}  // namespace corvane::host
