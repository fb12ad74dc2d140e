#!/usr/bin/env bash
# The tray icon's animation with window main shown and closed, and what corvane-ui costs
# while nothing animates, for two builds side by side ("before" and "after" a change),
# run in turn round by round so that both meet the same load on a shared machine.
#
#   icon changes per 4 s: the progress view's animation (one frame every 200 ms: 20 per 4 s)
#     counted on the screen, from pictures of the tray icon's window taken as fast as they
#     come, first with window main shown, then after the title bar's close button closed it;
#   idle CPU per 60 s: the CPU time that corvane-ui and its WebKit helpers ran (the first
#     field of /proc/PID/task/TID/schedstat, nanoseconds, thread by thread) during
#     60 s with the reminder shown and then closed, its icon still.
#
# Usage: scripts/bench-tray-animation.sh BEFORE AFTER [--rounds N] [--idle SECONDS]
#   (BEFORE and AFTER: build folders with bin/corvane-ui and bin/test-agent)
# Without DISPLAY it runs under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

usage() { echo "usage: scripts/bench-tray-animation.sh BEFORE AFTER [--rounds N] [--idle SECONDS]" >&2; exit 2; }
(($# >= 2)) || usage
builds=("$1" "$2")
shift 2
rounds=2
idle=60
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    *) usage ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then
  exec scripts/with-display.sh "$0" "${builds[@]}" --rounds "$rounds" --idle "$idle"
fi

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh
trap 'stop_tray_app' EXIT
trap 'exit 143' TERM INT

for build in "${builds[@]}"; do
  for needed in "$build/bin/corvane-ui" "$build/bin/test-agent"; do
    [[ -x "$needed" ]] || tray_fail "$needed is missing"
  done
done

now_ns() { date +%s%N; }

# "PID/TID NANOSECONDS" for every thread of a process and its descendants: the CPU time
# each has run.
tree_cpu_sample() {
  local pid stat
  for pid in $(process_tree "$1"); do
    for stat in /proc/"$pid"/task/*/schedstat; do
      [[ -r "$stat" ]] && echo "${stat#/proc/} $(awk '{print $1}' "$stat" 2>/dev/null)"
    done
  done
}

# Milliseconds of CPU run between two samples, thread by thread: a thread that began
# meanwhile counts from zero, one that ended meanwhile is left out (its last figure is
# gone with it).
cpu_ms_between() {
  awk 'NR == FNR {start[$1] = $2; next} {total += $2 - ($1 in start ? start[$1] : 0)}
       END {printf "%d", total / 1000000}' "$1" "$2"
}

# The X id of corvane-ui's tray icon window.
tray_icon_window() { xwininfo -root -tree 2>/dev/null | awk '/"tray": \("corvane-ui"/ {print $1; exit}'; }

# How often the icon's picture changes in `seconds`.
icon_changes() {
  local seconds="$1" icon="$2" last="" picture changes=0 end
  end=$(($(now_ns) + seconds * 1000000000))
  while (($(now_ns) < end)); do
    picture="$(import -silent -window "$icon" rgb:- 2>/dev/null | md5sum)"
    if [[ "$picture" != "$last" ]]; then
      [[ -z "$last" ]] || changes=$((changes + 1))
      last="$picture"
    fi
  done
  echo "$changes"
}

results=()
for round in $(seq 1 "$rounds"); do
  for build in "${builds[@]}"; do
    bin="$root/$build/bin"
    tray_work_folder
    start_test_agent
    start_corvane_ui
    poll_until 60 0.1 window_with_button || tray_fail "$build: no reminder within 60 s"
    read -r button_x button_y < <(button_centre)
    icon="$(tray_icon_window)"
    [[ -n "$icon" ]] || tray_fail "$build: no tray icon"
    # Idle: the reminder and its still icon; first shown, then closed.
    sleep 2
    tree_cpu_sample "$UI_PID" >"$TRAY_LIB_WORK/cpu-start"
    sleep "$idle"
    tree_cpu_sample "$UI_PID" >"$TRAY_LIB_WORK/cpu-end"
    idle_shown="$(cpu_ms_between "$TRAY_LIB_WORK/cpu-start" "$TRAY_LIB_WORK/cpu-end")"
    close_with_title_bar
    sleep 2
    tree_cpu_sample "$UI_PID" >"$TRAY_LIB_WORK/cpu-start"
    sleep "$idle"
    tree_cpu_sample "$UI_PID" >"$TRAY_LIB_WORK/cpu-end"
    idle_closed="$(cpu_ms_between "$TRAY_LIB_WORK/cpu-start" "$TRAY_LIB_WORK/cpu-end")"
    # The animation: the tray icon shows the window again, the button starts the restart.
    read -r icon_x icon_y icon_width icon_height < <(tray_icon_geometry)
    xdotool mousemove --sync $((icon_x + icon_width / 2)) $((icon_y + icon_height / 2)) click 1
    poll_until 10 0.1 window_with_button || tray_fail "$build: the tray icon did not show window main"
    xdotool mousemove --sync "$button_x" "$button_y" click 1
    xdotool mousemove --sync 0 0
    sleep 2
    shown="$(icon_changes 4 "$icon")"
    window="$(window_main)"
    read -r x y width height < <(window_geometry "$window")
    close_with_title_bar
    sleep 2
    closed="$(icon_changes 4 "$icon")"
    sleep 6
    closed_later="$(icon_changes 4 "$icon")"
    results+=("$(printf '%-12s round %s   icon changes/4 s: shown %2s, closed %2s, closed 10 s later %2s   idle CPU/%s s: shown %5s ms, closed %5s ms' \
      "$build" "$round" "$shown" "$closed" "$closed_later" "$idle" "$idle_shown" "$idle_closed")")
    echo "${results[-1]}"
    stop_tray_app
    AGENT_PID="" UI_PID=""
  done
done
echo "--- summary (rounds in the order they ran)"
printf '%s\n' "${results[@]}"
