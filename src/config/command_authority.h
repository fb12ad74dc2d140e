#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

// Where a calling page was served from.
enum class PageOrigin { local, remote };

// One grant of a framework command: which windows it covers and from which origin.
struct CommandGrant {
  std::vector<std::string> windows;
  PageOrigin origin = PageOrigin::local;
};

// Which framework commands ("plugin:<plugin>|<command>") pages may call.
class CommandAuthority {
 public:
  explicit CommandAuthority(std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed)
      : allowed_(std::move(allowed)) {}

  // True when some grant of `key` covers the calling window and the page's origin.
  bool allows(std::string_view key, std::string_view window_label, PageOrigin origin) const;

  const std::map<std::string, std::vector<CommandGrant>, std::less<>>& allowed() const { return allowed_; }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
};

// The refusal text a page sees for a command that is not allowed.
std::string refusal_text(std::string_view key);

// The grants of window `main`: each plugin's default set, the window commands
// the page's title bar and tray need, and the shell's open.
CommandAuthority make_main_window_authority();

}  // namespace corvane::config
