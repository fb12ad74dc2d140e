#!/usr/bin/env bash
# A sanitizer soak of the whole program: the ASan + UBSan corvane-ui against the test
# agent for about two minutes on an X screen with a tray host, through everything the
# agent can do to it: the sample reminder, a burst of lists, branding commands, streams
# ended and failed, two agent restarts, a hung health check and a dismissal through the
# page. At the end corvane-ui must still run and its agent link must work; then it ends
# on SIGTERM through its exit path, where LeakSanitizer checks for leaks. Nothing it
# printed may be a sanitizer report. Without DISPLAY it runs under scripts/with-display.sh.
# Usage: scripts/soak-sanitizer.sh [BUILD] [SECONDS]   (default: build-asan, 120)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build-asan}"
soak_seconds="${2:-120}"

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" "$build" "$soak_seconds"; fi

bin="$root/$build/bin"
# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in "$bin/corvane-ui" "$bin/test-agent" ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh asan first"
done

readonly SAMPLE_ID="sample-reboot-1"

artifacts="$root/artifacts/soak-sanitizer"
mkdir -p "$artifacts"
rm -f "$artifacts"/*

tray_work_folder
on_exit() {
  local status=$?
  cp "$TRAY_LIB_WORK/corvane-ui.log" "$TRAY_LIB_WORK/agent-output" "$artifacts/" 2>/dev/null || true
  if ((status != 0)); then
    capture "$artifacts/failure.png" 2>/dev/null && echo "screen at the failure: $artifacts/failure.png" >&2
    echo "--- corvane-ui's log, last lines (all of it: $artifacts/corvane-ui.log)" >&2
    ui_log_tail 40 >&2
  fi
  stop_tray_app
  exit "$status"
}
trap on_exit EXIT
trap 'exit 143' TERM INT

step() { echo "--- $(printf '%3d' "$SECONDS") s: $*"; }

alive() {
  ui_running || tray_fail "corvane-ui ended $1"
  no_sanitizer_report "$1"
}

# "HEALTH_CHECKS OPEN_NOTIFICATIONS OPEN_COMMANDS", asked afresh from the agent.
agent_link() { agent_ask link | cut -d' ' -f2-; }
# Whether STREAMS (default 1) streams of each kind are open and health checks still
# arrive.
link_works() {
  local streams="${1:-1}" checks notifications commands later
  read -r checks notifications commands < <(agent_link)
  ((notifications == streams && commands == streams)) || return 1
  sleep 1.5
  read -r later _ < <(agent_link)
  ((later > checks))
}
wait_for_link() {
  poll_until 30 0.5 link_works "${2:-1}" ||
    tray_fail "the agent link is not as expected $1 (agent: $(agent_link); expected ${2:-1} streams of each kind)"
  alive "$1"
  pass "the agent link works $1 (${2:-1} streams of each kind)"
}

# The agent ends at once, as a crashed or upgraded agent would, and a new one serves
# the same socket.
agent_restart() {
  kill -KILL "$AGENT_PID"
  wait "$AGENT_PID" 2>/dev/null || true
  exec 3>&-
  rm -f "$TRAY_LIB_WORK/agent-input"
  start_test_agent
}

start_test_agent
start_corvane_ui_in_own_home

step "the sample reminder shows"
if ! poll_until 40 0.3 window_with_button; then
  agent_command sample
  poll_until 20 0.3 window_with_button || tray_fail "window main did not show the sample reminder"
fi
alive "showing the reminder"
pass "window main ${width}x${height}+${x}+${y} shows the reminder"
wait_for_link "at the start"

step "a burst of 300 lists"
for _ in $(seq 300); do agent_command sample; done
poll_until 30 0.3 window_with_button || tray_fail "the reminder is gone after the burst"
alive "after the burst"
pass "the reminder still shows after the burst"

step "branding commands"
for n in $(seq 20); do agent_command branding "Managed by soak $n"; done
agent_command branding ""
sleep 2
alive "after branding commands"

step "streams failed by the agent"
agent_command fail-streams
wait_for_link "after the agent failed its streams"

for round in 1 2; do
  step "the agent stops and starts again ($round of 2)"
  agent_restart
  wait_for_link "after agent restart $round"
done

# Streams that the agent ends while it stays healthy are not replaced; the failed
# health check that follows brings them back.
step "streams ended by the agent"
agent_command end-streams
wait_for_link "after the agent ended its streams" 0

step "a hung health check"
agent_command health 1.0.0-test 1 8000
poll_until 30 0.5 grep -q "health check timed out after" "$TRAY_LIB_WORK/corvane-ui.log" ||
  tray_fail "no health check timed out while the agent held its answers"
agent_command health 1.0.0-test 1 0
pass "a health check timed out"
wait_for_link "after the hung health check"

step "the reminder is dismissed through the page"
agent_command sample
poll_until 20 0.3 window_with_button || tray_fail "the reminder did not show again"
read -r button_x button_y < <(button_centre)
press_acknowledges "$button_x" "$button_y" "$SAMPLE_ID"
xdotool mousemove --sync 0 0
alive "after the dismissal"

step "idle until $soak_seconds s"
while ((SECONDS < soak_seconds)); do
  alive "while idle"
  sleep 3
done

step "the end"
wait_for_link "at the end"
capture "$artifacts/end.png"
end_corvane_ui
pass "corvane-ui ran ${SECONDS} s without a sanitizer report, leaks checked at its end"
