#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "config/command_authority.h"
#include "host/invocation.h"
#include "host/page_caller.h"

namespace corvane::host {

// A framework command's body; answers through the invocation's responder.
using PluginCommand = std::function<void(Invocation&)>;

// Decides who answers a page's call: the main frame of a page at the app's
// own origin only; framework commands ("plugin:...") through the permission
// table; the rest to the app's dispatcher.
class BridgeRouter {
 public:
  explicit BridgeRouter(const config::CommandAuthority& authority) : authority_(authority) {}

  void add_command(std::string key, PluginCommand command);
  void set_app_handler(CommandHandler handler) { app_handler_ = std::move(handler); }

  void route(Invocation invocation, const Caller& caller) const;

 private:
  const config::CommandAuthority& authority_;
  std::map<std::string, PluginCommand, std::less<>> commands_;
  CommandHandler app_handler_;
};

// The answer to a command that nobody serves.
std::string not_found_text(std::string_view command);

}  // namespace corvane::host
