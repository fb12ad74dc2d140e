/*
 * Checks the command authority built for window main: the table of granted keys, the answer
 * `allows` gives for a key, window label and page origin, and the refusal text a page sees. Every
 * grant in the table names window main and the local origin only. A key must match exactly, byte
 * for byte, so a case change or a trailing space is refused. A remote origin or another window
 * label is refused even for a granted key.
 */
#include "config/command_authority.h"

#include <gtest/gtest.h>

namespace corvane::config {
namespace {

TEST(CommandAuthority, MainWindowHasNinetyGrantsOfOneKind) {
  const auto authority = make_main_window_authority();
  EXPECT_EQ(authority.allowed().size(), 90U);
  for (const auto& [key, grants] : authority.allowed()) {
    SCOPED_TRACE(key);
    // Every key has the plugin:name|command form, with the plugin prefix before the bar and the
    // command after it.
    EXPECT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos);
    ASSERT_EQ(grants.size(), 1U);
    EXPECT_EQ(grants.front().windows, std::vector<std::string>{"main"});
    EXPECT_EQ(grants.front().origin, PageOrigin::local);
  }
}

// One row of the table below: the key, window label and page origin sent, and whether allows must
// grant them.
struct AuthorityCase {
  std::string_view key;
  std::string_view window;
  PageOrigin origin;
  bool allowed;
};

TEST(CommandAuthority, CoversWindowMainFromTheLocalOriginOnly) {
  // Granted keys come first, then refused keys of the same plugins; the last five rows each change
  // one part of a granted call: letter case, a trailing space, the window label, its case, and the
  // origin.
  const AuthorityCase cases[] = {
      {"plugin:window|hide", "main", PageOrigin::local, true},
      {"plugin:window|show", "main", PageOrigin::local, true},
      {"plugin:window|minimize", "main", PageOrigin::local, true},
      {"plugin:window|unminimize", "main", PageOrigin::local, true},
      {"plugin:window|set_focus", "main", PageOrigin::local, true},
      {"plugin:window|start_dragging", "main", PageOrigin::local, true},
      {"plugin:window|internal_toggle_maximize", "main", PageOrigin::local, true},
      {"plugin:tray|new", "main", PageOrigin::local, true},
      {"plugin:tray|get_by_id", "main", PageOrigin::local, true},
      {"plugin:tray|set_icon", "main", PageOrigin::local, true},
      {"plugin:image|from_bytes", "main", PageOrigin::local, true},
      {"plugin:resources|close", "main", PageOrigin::local, true},
      {"plugin:event|listen", "main", PageOrigin::local, true},
      {"plugin:event|emit", "main", PageOrigin::local, true},
      {"plugin:shell|open", "main", PageOrigin::local, true},
      {"plugin:window|close", "main", PageOrigin::local, false},
      {"plugin:window|set_size", "main", PageOrigin::local, false},
      {"plugin:window|set_position", "main", PageOrigin::local, false},
      {"plugin:window|maximize", "main", PageOrigin::local, false},
      {"plugin:window|destroy", "main", PageOrigin::local, false},
      {"plugin:window|create", "main", PageOrigin::local, false},
      {"plugin:webview|create_webview_window", "main", PageOrigin::local, false},
      {"plugin:shell|execute", "main", PageOrigin::local, false},
      {"plugin:shell|spawn", "main", PageOrigin::local, false},
      {"plugin:shell|kill", "main", PageOrigin::local, false},
      {"plugin:window|HIDE", "main", PageOrigin::local, false},
      {"plugin:window|hide ", "main", PageOrigin::local, false},
      {"plugin:window|hide", "other", PageOrigin::local, false},
      {"plugin:window|hide", "Main", PageOrigin::local, false},
      {"plugin:window|hide", "main", PageOrigin::remote, false},
  };
  const auto authority = make_main_window_authority();
  for (const auto& c : cases) {
    // The streamed key and window name the failing row, since every row runs under one test.
    EXPECT_EQ(authority.allows(c.key, c.window, c.origin), c.allowed) << c.key << " from " << c.window;
  }
}

TEST(CommandAuthority, RefusalNamesTheKeyAsSent) {
  // The text keeps the key as it was sent, so a page can tell which command was refused.
  EXPECT_EQ(refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace corvane::config
