#!/usr/bin/env bash
# Idle footprint of corvane-ui against the least a WebKitGTK tray window costs. Both
# run side by side on one X screen with a tray host: corvane-ui as scripts/run.sh runs
# it (the test agent's sample reminder shown), and a bare window built here from
# tools/bare-webview (340x300, undecorated, a short page, a status icon).
#
#   memory: after an idle period, PSS and RSS summed over each program and its
#     WebKit helpers (web content, network), with one row per process.
#   CPU: the clock ticks (user and system) each tree runs over a further window.
#   the two ratios, corvane-ui over the bare window.
#
# Usage: scripts/bench-footprint.sh [--idle SECONDS] [--cpu SECONDS]   (defaults: 30 s, 60 s)
# Expects scripts/build.sh to have built build/bin and ui/dist. Without DISPLAY it runs
# under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

idle=30
cpu=60
while (($#)); do
  case "$1" in
    --idle) idle="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    *) echo "usage: scripts/bench-footprint.sh [--idle SECONDS] [--cpu SECONDS]" >&2; exit 2 ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" --idle "$idle" --cpu "$cpu"; fi

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in build/bin/corvane-ui build/bin/test-agent ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

bare_pid=""
on_exit() {
  if [[ -n "$bare_pid" ]]; then stop_with_helpers "$bare_pid"; fi
  stop_tray_app
}
trap on_exit EXIT
trap 'exit 143' TERM INT

tray_work_folder
bare="$TRAY_LIB_WORK/bare-webview"
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -O2 -o "$bare" tools/bare-webview/bare_webview.c $(pkg-config --cflags --libs webkit2gtk-4.1) ||
  tray_fail "the bare window does not build"

start_test_agent
start_corvane_ui
NO_AT_BRIDGE=1 "$bare" >"$TRAY_LIB_WORK/bare-webview.log" 2>&1 &
bare_pid=$!

reminder_shown() {
  ui_running || tray_fail "corvane-ui ended before window main showed"
  local window
  window="$(window_main)"
  [[ -n "$window" ]] && reminder_painted "$window"
}
poll_until 60 0.2 reminder_shown || tray_fail "window main did not show the reminder within 60 s"
bare_shown() {
  kill -0 "$bare_pid" 2>/dev/null || tray_fail "the bare window ended: $(cat "$TRAY_LIB_WORK/bare-webview.log")"
  xdotool search --onlyvisible --name '^bare-webview$' >/dev/null 2>&1
}
poll_until 60 0.2 bare_shown || tray_fail "the bare window did not show within 60 s"

echo "both shown; idle for ${idle} s..."
sleep "$idle"
ui_running || tray_fail "corvane-ui ended while idle"

echo
echo "corvane-ui:"
memory_rows "$UI_PID"
ui_rss=$TREE_RSS_KIB ui_pss=$TREE_PSS_KIB
echo "bare window:"
memory_rows "$bare_pid"
bare_rss=$TREE_RSS_KIB bare_pss=$TREE_PSS_KIB

# "PID TICKS" for each process of a tree; the ticks since such a list, for the
# processes of the tree now (one that has ended since is not counted).
tree_ticks() {
  local pid ticks
  for pid in $(process_tree "$1"); do
    ticks="$(process_cpu_ticks "$pid" 2>/dev/null)" && echo "$pid $ticks"
  done
}
ticks_since() {
  tree_ticks "$2" | awk 'NR == FNR {start[$1] = $2; next} {used += $2 - start[$1]} END {print used + 0}' "$1" -
}

echo
echo "counting CPU ticks for ${cpu} s..."
tree_ticks "$UI_PID" >"$TRAY_LIB_WORK/ui-ticks"
tree_ticks "$bare_pid" >"$TRAY_LIB_WORK/bare-ticks"
sleep "$cpu"
ui_running || tray_fail "corvane-ui ended while idle"
ui_ticks="$(ticks_since "$TRAY_LIB_WORK/ui-ticks" "$UI_PID")"
bare_ticks="$(ticks_since "$TRAY_LIB_WORK/bare-ticks" "$bare_pid")"

echo
printf '%-34s %9s %9s %14s\n' "each with its WebKit helpers" "PSS MiB" "RSS MiB" "CPU ticks/${cpu}s"
printf '%-34s %9s %9s %14s\n' "corvane-ui (sample reminder)" "$(kib_as_mib "$ui_pss")" "$(kib_as_mib "$ui_rss")" "$ui_ticks"
printf '%-34s %9s %9s %14s\n' "bare WebKitGTK window" "$(kib_as_mib "$bare_pss")" "$(kib_as_mib "$bare_rss")" "$bare_ticks"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
echo "PSS ratio (corvane-ui / bare): $(ratio "$ui_pss" "$bare_pss")"
echo "CPU ratio (corvane-ui / bare): $(ratio "$ui_ticks" "$bare_ticks")"
