#!/usr/bin/env bash
# Peak resident memory (VmHWM) of corvane-ui against a quiet agent and against
# one that pours ~64 KiB items into both of its streams for as long as the
# client's flow-control windows allow, in one run: each for the same time, on
# an X screen with a tray host. Both agents are build/bin/flood-agent (a raw
# HTTP/2 peer); the quiet one sends each stream one item and answers health
# checks, as the flooding one does besides its flood.
#
# Usage: scripts/bench-agent-flood.sh [--seconds N]   (default 20)
# Expects scripts/build.sh to have built build/bin and ui/dist. Without DISPLAY it
# runs under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=20
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "usage: scripts/bench-agent-flood.sh [--seconds N]" >&2; exit 2 ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" --seconds "$seconds"; fi

cmake --preset default >/dev/null
cmake --build --preset default -j4 --target corvane-ui flood-agent >/dev/null

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in build/bin/corvane-ui build/bin/flood-agent ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

trap 'stop_tray_app' EXIT
trap 'exit 143' TERM INT

kib() { awk -v field="$1" '$1 == field ":" {print $2}' "/proc/$UI_PID/status"; }

# Runs corvane-ui against the agent for the given time; prints its peak and
# current resident memory in KiB.
measure() {
  tray_work_folder
  start_agent flood-agent "$@"
  start_corvane_ui
  sleep "$seconds"
  ui_running || tray_fail "corvane-ui ended: $(ui_log_tail)"
  local peak now
  peak="$(kib VmHWM)"
  now="$(kib VmRSS)"
  local restarts
  restarts="$(grep -c 'Services restarted!' "$TRAY_LIB_WORK/corvane-ui.log" || true)"
  stop_tray_app
  echo "$peak $now $restarts"
}

mib() { awk -v kib="$1" 'BEGIN {printf "%.1f", kib / 1024}'; }

read -r quiet_peak quiet_now quiet_restarts < <(measure)
read -r flood_peak flood_now flood_restarts < <(measure --flood)
printf 'quiet agent     peak RSS %7s MiB   RSS at the end %7s MiB   stream restarts %s\n' \
  "$(mib "$quiet_peak")" "$(mib "$quiet_now")" "$quiet_restarts"
printf 'flooding agent  peak RSS %7s MiB   RSS at the end %7s MiB   stream restarts %s\n' \
  "$(mib "$flood_peak")" "$(mib "$flood_now")" "$flood_restarts"
printf 'difference      peak RSS %7s MiB   (goal: at most 64 MiB)\n' "$(mib $((flood_peak - quiet_peak)))"
