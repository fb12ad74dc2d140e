#!/usr/bin/env bash
# Peak memory of corvane-ui with its WebKit helpers against a quiet agent and
# against one that pours ~64 KiB lists into both of its streams back to back,
# for as long as the client's flow-control windows allow, in one run: each for
# the same time, on an X screen with a tray host. Both agents are
# build/bin/flood-agent (a raw HTTP/2 peer); the quiet one sends each stream
# one item and answers health checks, as the flooding one does besides its
# flood. During the flood the reminder must be painted: the time until it is,
# and a screenshot of it, are part of the result (artifacts/agent-flood/).
#
# The peak is the largest sum of the tree's resident memory over samples taken
# every 0.2 s; the sum of each process's own peak (VmHWM) is printed beside it
# as an upper bound.
#
# With --lists N --list-bytes BYTES the flooding agent sends each notification
# stream N lists whose custom message (kept by the client) is BYTES long, then
# a last small list; the result adds how long after the agent sent the last of
# the N the page had taken it. With --notifications M in place of --list-bytes
# each list holds M tiny notifications instead (598572 fill a list at the
# 4 MiB receive limit), sent on the first notification stream only.
#
# With --restarts R (and --lists, --list-bytes) it measures agent restarts
# during a stalled page instead: corvane-ui's web process is stopped (SIGSTOP)
# as soon as it runs, so the lists fill the link, and then the agent dies and
# comes back R times, each time pouring its lists into the stalled link.
# corvane-ui's own resident memory is printed once the link is full and after
# each restart.
#
# Usage: scripts/bench-agent-flood.sh [--seconds N] [--lists N (--list-bytes BYTES | --notifications M)] [--restarts R] [--bin DIR]
# (default 30 s; --bin: another build's programs, which must hold flood-agent too).
# Expects scripts/build.sh to have built build/bin and ui/dist. Without DISPLAY it
# runs under scripts/with-display.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

usage="usage: scripts/bench-agent-flood.sh [--seconds N] [--lists N (--list-bytes BYTES | --notifications M)] [--restarts R] [--bin DIR]"
seconds=30
lists=0
list_bytes=0
notifications=0
restarts=0
arguments=("$@")
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --lists) lists="$2"; shift 2 ;;
    --list-bytes) list_bytes="$2"; shift 2 ;;
    --notifications) notifications="$2"; shift 2 ;;
    --restarts) restarts="$2"; shift 2 ;;
    --bin) bin="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" "${arguments[@]}"; fi

if [[ -z "${bin:-}" ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j4 --target corvane-ui flood-agent >/dev/null
fi

# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in "$bin/corvane-ui" "$bin/flood-agent" ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

artifacts="$root/artifacts/agent-flood"
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
trap 'stop_tray_app || true' EXIT
trap 'exit 143' TERM INT

tree_kib() {
  local field="$1" total=0 pid value
  for pid in $(process_tree "$UI_PID"); do
    value="$(awk -v field="$field" '$1 == field ":" {print $2}' "/proc/$pid/status" 2>/dev/null)"
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

# Runs corvane-ui against the agent for the given time (with --lists, and until
# the page took the last list, within 100 s more); prints the tree's peak
# resident memory (sampled), the sum of the processes' own peaks, the tree's
# resident memory at the end (KiB), the stream restarts, the seconds until
# the reminder was painted (or "never"), the lists emitted, and the seconds
# from the agent's last list to the page taking it (or "never", "-").
measure() {
  local name="$1"
  shift
  tray_work_folder
  start_agent flood-agent "$@"
  start_corvane_ui
  local started=$SECONDS peak=0 now painted_after=never window last_sent="" last_taken=""
  local wait_for_last=no
  [[ " $* " == *" --lists "* ]] && wait_for_last=yes
  while ((SECONDS - started < seconds)) ||
    [[ "$wait_for_last" == yes && -z "$last_taken" ]] && ((SECONDS - started < seconds + 100)); do
    ui_running || tray_fail "corvane-ui ended: $(ui_log_tail)"
    now="$(tree_kib VmRSS)"
    ((now > peak)) && peak=$now
    if [[ "$wait_for_last" == yes ]]; then
      [[ -z "$last_sent" ]] && grep -qx 'last list sent' "$TRAY_LIB_WORK/agent-output" && last_sent=$EPOCHREALTIME
      [[ -n "$last_sent" && -z "$last_taken" ]] &&
        grep -q 'Emitting 2 notifications' "$TRAY_LIB_WORK/corvane-ui.log" && last_taken=$EPOCHREALTIME
    fi
    if [[ "$painted_after" == never ]]; then
      window="$(window_main || true)"
      if [[ -n "$window" ]] && reminder_painted "$window"; then
        painted_after=$((SECONDS - started))
        cp "$TRAY_LIB_WORK/window.png" "$artifacts/$name-reminder.png"
        capture "$artifacts/$name-screen.png"
      fi
    fi
    sleep 0.1
  done
  # Still painted at the end: the window did not freeze under the flood.
  local painted_at_end=no
  window="$(window_main || true)"
  if [[ -n "$window" ]] && reminder_painted "$window"; then
    painted_at_end=yes
    capture "$artifacts/$name-screen-at-the-end.png"
  fi
  local hwm restarts lists
  hwm="$(tree_kib VmHWM)"
  now="$(tree_kib VmRSS)"
  restarts="$(grep -c 'Services restarted!' "$TRAY_LIB_WORK/corvane-ui.log" || true)"
  lists="$(grep -c 'Emitting [0-9]* notifications' "$TRAY_LIB_WORK/corvane-ui.log" || true)"
  stop_tray_app
  local last_after=-
  if [[ "$wait_for_last" == yes ]]; then
    last_after=never
    [[ -n "$last_taken" ]] && last_after="$(awk -v a="$last_sent" -v b="$last_taken" 'BEGIN {printf "%.1f", b - a}')"
  fi
  echo "$peak $hwm $now $restarts $painted_after $painted_at_end $lists $last_after"
}

mib() { awk -v kib="$1" 'BEGIN {printf "%.1f", kib / 1024}'; }

web_process() {
  local pid
  for pid in $(process_tree "$UI_PID"); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == WebKitWebProces* ]] && { echo "$pid"; return; }
  done
}

has_web_process() { [[ -n "$(web_process)" ]]; }

ui_rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$UI_PID/status"; }

restart_count() { grep -c 'Services restarted!' "$TRAY_LIB_WORK/corvane-ui.log" || true; }

restarted_since() { (($(restart_count) > $1)); }

# "stalled" while the stopped web process is still there, else "resumed".
page_state() { [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" == T ]] && echo stalled || echo resumed; }

# The agent's lists need a moment to fill the link after each start.
settle() { sleep 4; }

restarts_during_stall() {
  tray_work_folder
  start_agent flood-agent --lists "$lists" --list-bytes "$list_bytes"
  start_corvane_ui
  poll_until 60 0.05 has_web_process || tray_fail "no web process: $(ui_log_tail)"
  local web before restarted i
  web="$(web_process)"
  kill -STOP "$web"
  settle
  echo "corvane-ui alone, its page stalled, lists of $list_bytes bytes, $lists from each agent"
  printf 'link full            %7s MiB   page %s\n' "$(mib "$(ui_rss_kib)")" "$(page_state "$web")"
  for ((i = 1; i <= restarts; i++)); do
    before="$(restart_count)"
    # Killed: corvane-ui holds the agent's input open too.
    kill "$AGENT_PID"
    wait "$AGENT_PID" 2>/dev/null || true
    exec 3>&-
    rm -f "$TRAY_LIB_WORK/agent-input"
    start_agent flood-agent --lists "$lists" --list-bytes "$list_bytes"
    poll_until 60 0.1 restarted_since "$before" || tray_fail "the streams did not restart: $(ui_log_tail)"
    settle
    ui_running || tray_fail "corvane-ui ended: $(ui_log_tail)"
    printf 'after restart %2d     %7s MiB   page %s\n' "$i" "$(mib "$(ui_rss_kib)")" "$(page_state "$web")"
  done
  restarted="$(restart_count)"
  kill -CONT "$web" 2>/dev/null || true
  stop_tray_app
  echo "stream restarts seen: $restarted"
}

if ((restarts > 0)); then
  ((lists > 0)) || { echo "--restarts needs --lists and --list-bytes" >&2; exit 2; }
  restarts_during_stall
  exit 0
fi

flood_arguments=(--flood)
((lists > 0)) && flood_arguments=(--lists "$lists" --list-bytes "$list_bytes")
((lists > 0 && notifications > 0)) && flood_arguments=(--lists "$lists" --notifications "$notifications")
read -r quiet_peak quiet_hwm quiet_now quiet_restarts quiet_painted quiet_at_end quiet_lists _ < <(measure quiet)
read -r flood_peak flood_hwm flood_now flood_restarts flood_painted flood_at_end flood_lists flood_last < <(
  measure flood "${flood_arguments[@]}")
echo "corvane-ui with its WebKit helpers, ${seconds} s each, in one run"
printf 'quiet agent     peak %7s MiB (sum of VmHWM %7s)   at the end %7s MiB   restarts %s   reminder painted after %s s, at the end %s\n' \
  "$(mib "$quiet_peak")" "$(mib "$quiet_hwm")" "$(mib "$quiet_now")" "$quiet_restarts" "$quiet_painted" "$quiet_at_end"
printf 'flooding agent  peak %7s MiB (sum of VmHWM %7s)   at the end %7s MiB   restarts %s   reminder painted after %s s, at the end %s\n' \
  "$(mib "$flood_peak")" "$(mib "$flood_hwm")" "$(mib "$flood_now")" "$flood_restarts" "$flood_painted" "$flood_at_end"
echo "lists the page took: quiet $quiet_lists, flooding $flood_lists"
list_shape="$list_bytes bytes"
((notifications > 0)) && list_shape="$notifications tiny notifications"
((lists > 0)) && echo "flood of $lists lists of $list_shape: the page took the last one $flood_last s after the agent sent it"
printf 'difference      peak %7s MiB   (goal: at most 128 MiB)\n' "$(mib $((flood_peak - quiet_peak)))"
echo "screenshots: $artifacts"
[[ "$flood_painted" != never && "$flood_at_end" == yes ]] ||
  { echo "the reminder was not painted during the flood" >&2; exit 1; }
