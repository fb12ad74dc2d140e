/*
 * Holds fixed completion scripts for bash, zsh and fish as raw string literals and returns the one
 * matching a shell name. Each script offers the same words: the three subcommands and --tray-path
 * at the top level, file names after --tray-path, shell names after completion and subcommand
 * names after help.
 */
#include "cmd/completion.h"

namespace watchdog::cmd {

namespace {

// Words: the subcommands, the flag --tray-path (a file) at the top, the help
// flag everywhere, the shells after "completion" and the commands after "help".
constexpr std::string_view kBash = R"(# bash completion for watchdog
_watchdog() {
  local cur prev words
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  if [[ "$prev" == "--tray-path" ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  local command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case "$word" in
      version|completion|help) command="$word"; break ;;
    esac
  done
  case "$command" in
    "") words="version completion help --tray-path --help" ;;
    completion) words="bash zsh fish --help" ;;
    help) words="version completion" ;;
    *) words="--help" ;;
  esac
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -o default -F _watchdog watchdog
)";

// The zsh script completes a command at position one; for later words the '*::' spec narrows words
// to the subcommand's own, so $words[1] is that subcommand.
constexpr std::string_view kZsh = R"(#compdef watchdog
# zsh completion for watchdog
_watchdog() {
  local -a commands
  commands=(
    'version:Print the version of watchdog'
    'completion:Generate the autocompletion script for the specified shell'
    'help:Help about any command'
  )
  _arguments -C \
    '--tray-path[Path to the tray application binary]:file:_files' \
    '(-h --help)'{-h,--help}'[help for watchdog]' \
    '1: :->command' \
    '*:: :->arguments'
  case $state in
    command) _describe 'command' commands ;;
    arguments)
      case $words[1] in
        completion) _values 'shell' bash zsh fish ;;
        help) _describe 'command' commands ;;
      esac ;;
  esac
}
compdef _watchdog watchdog
)";

// The fish script turns file completion off everywhere with -f, then turns it back on only for the
// value of --tray-path with -r -F.
constexpr std::string_view kFish = R"(# fish completion for watchdog
complete -c watchdog -f
complete -c watchdog -n __fish_use_subcommand -l tray-path -r -F -d 'Path to the tray application binary'
complete -c watchdog -s h -l help -d 'Show help'
complete -c watchdog -n __fish_use_subcommand -a version -d 'Print the version of watchdog'
complete -c watchdog -n __fish_use_subcommand -a completion -d 'Generate the autocompletion script for the specified shell'
complete -c watchdog -n __fish_use_subcommand -a help -d 'Help about any command'
complete -c watchdog -n '__fish_seen_subcommand_from completion' -a 'bash zsh fish'
complete -c watchdog -n '__fish_seen_subcommand_from help' -a 'version completion'
)";

}  // namespace

// Matches exact, case-sensitive names only; any other name gives none.
std::optional<std::string_view> CompletionScript(std::string_view shell) {
  if (shell == "bash") return kBash;
  if (shell == "zsh") return kZsh;
  if (shell == "fish") return kFish;
  return std::nullopt;
}

}  // namespace watchdog::cmd
