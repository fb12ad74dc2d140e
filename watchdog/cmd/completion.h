#pragma once

#include <optional>
#include <string_view>

namespace watchdog::cmd {

// The shells that the subcommand "completion" writes a script for.
inline constexpr std::string_view kCompletionShells[] = {"bash", "zsh", "fish"};

// The completion script of the watchdog's command line for `shell`, or none.
std::optional<std::string_view> CompletionScript(std::string_view shell);

}  // namespace watchdog::cmd
