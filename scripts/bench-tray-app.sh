#!/usr/bin/env bash
# Start-up time and idle memory of corvane-ui, run as scripts/run.sh runs it (the test
# agent with its sample reminder) on an X screen with a tray host.
#
#   time to the first view: from the launch of corvane-ui until window main is mapped,
#     and until it shows the whole reminder (button and title bar on the screen: WebKit
#     paints a newly shown window in pieces over a few hundred ms). Both are
#     polled: a log line says when native code was asked to show the window, not when
#     the page has painted, and only the screen shows what the user sees.
#   memory: resident set (VmRSS) and proportional set (Pss: shared pages split among
#     their users) of corvane-ui and of each WebKit helper process, after an idle
#     minute with the agent connected and the reminder shown.
#
# Usage: scripts/bench-tray-app.sh [--runs N] [--idle SECONDS]   (defaults: 5 runs, 60 s)
# Expects scripts/build.sh to have built build/bin and ui/dist. Without DISPLAY it
# runs under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

runs=5
idle=60
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    *) echo "usage: scripts/bench-tray-app.sh [--runs N] [--idle SECONDS]" >&2; exit 2 ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" --runs "$runs" --idle "$idle"; fi

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in build/bin/corvane-ui build/bin/test-agent ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

trap 'stop_tray_app' EXIT
trap 'exit 143' TERM INT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

mapped() {
  window="$(window_main)"
  [[ -n "$window" ]]
}

mapped_times=()
painted_times=()
for run in $(seq 1 "$runs"); do
  tray_work_folder
  start_test_agent
  started="$(now_ms)"
  start_corvane_ui
  poll_until 60 0.01 mapped || tray_fail "run $run: window main was not mapped within 60 s"
  mapped="$(now_ms)"
  poll_until 60 0.01 reminder_painted "$window" || tray_fail "run $run: window main did not show the reminder within 60 s"
  painted="$(now_ms)"
  mapped_times+=($((mapped - started)))
  painted_times+=($((painted - started)))
  echo "run $run: window main mapped after $((mapped - started)) ms, reminder painted after $((painted - started)) ms"
  ((run == runs)) || stop_tray_app
done

summary() {
  local label="$1"
  shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '
    { v[NR] = $1 }
    END { printf "%-34s median %5d ms  (min %d, max %d, %d runs)\n", label, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
echo
summary "start to window main mapped" "${mapped_times[@]}"
summary "start to reminder painted" "${painted_times[@]}"

echo
echo "idle for ${idle} s with the agent connected..."
sleep "$idle"
ui_running || tray_fail "corvane-ui ended while idle"
if grep -q "Failed to receive health check response" "$TRAY_LIB_WORK/corvane-ui.log"; then
  tray_fail "the agent's health checks failed while idle"
fi

memory_rows "$UI_PID"
printf '%-20s %-11s RSS %7s MiB   PSS %7s MiB\n' "all together" "" "$(kib_as_mib "$TREE_RSS_KIB")" \
  "$(kib_as_mib "$TREE_PSS_KIB")"
