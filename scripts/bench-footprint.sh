#!/usr/bin/env bash
# Idle footprint of corvane-ui against the least a WebKitGTK tray window costs. Both
# run side by side on one X screen with a tray host: corvane-ui as scripts/run.sh runs
# it (the test agent's sample reminder shown), and a bare window built here from
# tools/bare-webview (340x300, undecorated, a short page, a status icon). Each
# --compare adds a corvane-ui from another build's programs beside them, on the same
# agent and in a home folder of its own, so that builds are measured in the same
# windows, under the same load of the machine.
#
#   memory: after an idle period, PSS and RSS summed over each program and its
#     WebKit helpers (web content, network), with one row per process.
#   CPU: the nanoseconds (schedstat) each tree's threads run in each of several
#     windows, and its wake-ups per second (voluntary context switches: each is a
#     thread that blocked and had to be woken again); each window is printed, then the
#     sums over all windows and the ratios of the sums, each tree over the bare window.
#
# Usage: scripts/bench-footprint.sh [--idle SECONDS] [--window SECONDS] [--windows COUNT]
#                                   [--compare BIN-FOLDER]...
#   (defaults: 30 s idle, 3 windows of 60 s)
# Expects scripts/build.sh to have built build/bin and ui/dist. Without DISPLAY it runs
# under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

usage() {
  echo "usage: scripts/bench-footprint.sh [--idle SECONDS] [--window SECONDS] [--windows COUNT] [--compare BIN-FOLDER]..." >&2
  exit 2
}
idle=30
window=60
windows=3
compared=()
while (($#)); do
  case "$1" in
    --idle) idle="$2"; shift 2 ;;
    --window) window="$2"; shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    --compare) compared+=("$(cd "$2" && pwd)") || usage; shift 2 ;;
    *) usage ;;
  esac
done
((windows >= 1)) || usage

if [[ -z "${DISPLAY:-}" ]]; then
  again=(--idle "$idle" --window "$window" --windows "$windows")
  for folder in "${compared[@]}"; do again+=(--compare "$folder"); done
  exec scripts/with-display.sh "$0" "${again[@]}"
fi

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in build/bin/corvane-ui build/bin/test-agent ui/dist/index.html "${compared[@]/%//corvane-ui}"; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

bare_pid=""
compared_pids=()
on_exit() {
  local pid
  if [[ -n "$bare_pid" ]]; then stop_with_helpers "$bare_pid"; fi
  for pid in "${compared_pids[@]}"; do stop_with_helpers "$pid"; done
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
names=("corvane-ui")
for i in "${!compared[@]}"; do
  # Its own home keeps its browser data apart from the others'; its log is set aside.
  TRAY_LIB_WORK="$TRAY_LIB_WORK/compared-$i" bin="${compared[$i]}" start_corvane_ui_in_own_home
  compared_pids+=("$UI_PID")
  names+=("corvane-ui from ${compared[$i]}")
done
start_corvane_ui
windows_main=$((${#compared[@]} + 1))
NO_AT_BRIDGE=1 "$bare" >"$TRAY_LIB_WORK/bare-webview.log" 2>&1 &
bare_pid=$!

all_shown() {
  ui_running || tray_fail "corvane-ui ended before window main showed"
  local pid
  for pid in "${compared_pids[@]}"; do kill -0 "$pid" 2>/dev/null || tray_fail "a compared corvane-ui ended"; done
  kill -0 "$bare_pid" 2>/dev/null || tray_fail "the bare window ended: $(cat "$TRAY_LIB_WORK/bare-webview.log")"
  local window
  window="$(window_main)"
  [[ -n "$window" ]] && reminder_painted "$window" &&
    (($(xdotool search --onlyvisible --name '^tessary$' 2>/dev/null | wc -l) >= windows_main)) &&
    xdotool search --onlyvisible --name '^bare-webview$' >/dev/null 2>&1
}
poll_until 90 0.2 all_shown || tray_fail "window main (and the bare window) did not show within 90 s"

pids=("$UI_PID" "${compared_pids[@]}")
names+=("bare WebKitGTK window")
pids+=("$bare_pid")
bare_index=$((${#pids[@]} - 1))

all_running() {
  local pid
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || tray_fail "a measured program ended while idle"; done
}

echo "all shown; idle for ${idle} s..."
sleep "$idle"
all_running

rss=() pss=() cpu=() woken=() cpu_sum=() woken_sum=()
echo
for i in "${!pids[@]}"; do
  echo "${names[$i]}:"
  memory_rows "${pids[$i]}"
  rss[i]=$TREE_RSS_KIB
  pss[i]=$TREE_PSS_KIB
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
ms() { awk -v ns="$1" 'BEGIN {printf "%.1f", ns / 1e6}'; }
per_second() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%.2f", n / s}'; }

echo
echo "CPU in ${windows} windows of ${window} s, each tree with its WebKit helpers:"
printf '%-8s %-50s %12s %12s %10s\n' "window" "tree" "CPU ms" "wake-ups/s" "CPU ratio"
for ((w = 1; w <= windows; w++)); do
  for i in "${!pids[@]}"; do tree_thread_costs "${pids[$i]}" >"$TRAY_LIB_WORK/costs-$i"; done
  sleep "$window"
  all_running
  for i in "${!pids[@]}"; do
    read -r "cpu[$i]" "woken[$i]" < <(tree_costs_since "$TRAY_LIB_WORK/costs-$i" "${pids[$i]}")
    cpu_sum[i]=$((${cpu_sum[i]:-0} + cpu[i]))
    woken_sum[i]=$((${woken_sum[i]:-0} + woken[i]))
  done
  for i in "${!pids[@]}"; do
    printf '%-8s %-50s %12s %12s %10s\n' "$w" "${names[$i]}" "$(ms "${cpu[i]}")" \
      "$(per_second "${woken[i]}" "$window")" "$(ratio "${cpu[i]}" "${cpu[bare_index]}")"
  done
done

seconds=$((windows * window))
echo
printf '%-50s %9s %9s %16s %12s\n' "each with its WebKit helpers" "PSS MiB" "RSS MiB" "CPU ms/${window}s" "wake-ups/s"
for i in "${!pids[@]}"; do
  printf '%-50s %9s %9s %16s %12s\n' "${names[$i]}" "$(kib_as_mib "${pss[i]}")" "$(kib_as_mib "${rss[i]}")" \
    "$(ms "$((cpu_sum[i] / windows))")" "$(per_second "${woken_sum[i]}" "$seconds")"
done
for ((i = 0; i < bare_index; i++)); do
  echo "${names[$i]}: PSS ratio to the bare window $(ratio "${pss[i]}" "${pss[bare_index]}")," \
    "CPU ratio (sums over ${windows} windows) $(ratio "${cpu_sum[i]}" "${cpu_sum[bare_index]}")"
done
