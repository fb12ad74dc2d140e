/*
 * Decides which framework commands a page may call. A map links each "plugin:<plugin>|<command>"
 * key to grants, and each grant names windows and an origin. The main window's map is built from a
 * fixed plugin-to-command table, with every entry granted to window "main" for local pages only.
 */
#include "config/command_authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace corvane::config {
namespace {

struct PluginCommands {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// Each plugin/command pair becomes one key. For example, {"shell", {"open"}} yields
// "plugin:shell|open".
const PluginCommands kMainWindowCommands[] = {
    {"app", {"name", "version", "framework_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_focus",
      "show",
      "start_dragging",
      "theme",
      "title",
      "unminimize"}},
};

}  // namespace

bool CommandAuthority::allows(std::string_view key, std::string_view window_label, PageOrigin origin) const {
  // A key missing from the map is refused. The std::less<> comparator lets the string_view be
  // looked up without building a std::string.
  const auto found = allowed_.find(key);
  if (found == allowed_.end()) return false;
  // Window and origin must match within one grant. With only the grant {"main"}, local, a call
  // from window "main" on a remote page is refused.
  return std::any_of(found->second.begin(), found->second.end(), [&](const CommandGrant& grant) {
    return grant.origin == origin &&
           std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
  });
}

std::string refusal_text(std::string_view key) {
  // For example, "plugin:shell|open" gives "Command plugin:shell|open not allowed by ACL".
  return fmt::format("Command {} not allowed by ACL", key);
}

CommandAuthority make_main_window_authority() {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  for (const auto& [plugin, commands] : kMainWindowCommands) {
    for (const auto command : commands) {
      // Assignment replaces rather than appends, so a command listed twice still ends with one
      // grant.
      allowed[fmt::format("plugin:{}|{}", plugin, command)] = {CommandGrant{{"main"}, PageOrigin::local}};
    }
  }
  return CommandAuthority(std::move(allowed));
}

}  // namespace corvane::config
