#!/usr/bin/env bash
# The administrators' branding text in window main's footer, on an X screen of its own
# with a real tray host and the test agent: the footer shows the default text until the
# agent sends its text, then that text; the agent's text is back after the web process
# was killed and the page loaded again; and a corvane-ui started afresh shows it too
# when the agent sends it as soon as the command stream opens, before the page listens.
# The footer is compared as a picture: the bottom of window main. The footer painted when
# the agent's text comes must be the one a page loaded afresh with that text paints, to
# the pixel. A text that wraps to two lines while the page is shown, or back to one,
# gives window main the height that a page loaded afresh with that text asks for.
# corvane-ui runs with a home folder of its own, mounted over the user's in a mount
# namespace of its own, so it needs root.
# Screenshots go to artifacts/e2e-branding/ (artifacts/e2e-branding-BUILD/ for another build).
# Usage: scripts/e2e-branding.sh [BUILD]   (a build folder: "build", the default, or "build-asan")
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build}"

readonly TEST_SCREEN=1920x1080
bin="$root/$build/bin"
# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh
run_on_own_screen "$TEST_SCREEN" "$build"
require_programs_and_root

readonly BRANDING="Managed by Acme Corporate IT Services"
readonly TWO_LINE_BRANDING="Managed by Acme Corporate IT Services for the offices of the Northern Region"
# The footer's strip at the bottom of window main, in window pixels (96 dpi, 100 %).
readonly FOOTER_HEIGHT=40
# Pictures of the two texts differ by more than APART; pictures of one text by less than SAME.
readonly APART=0.03
readonly SAME=0.001

tray_e2e_start e2e-branding "$build"

# The footer of window main with the reminder painted in full, to FILE.
footer_picture() {
  window_with_button || return 1
  capture "$1" "${width}x${FOOTER_HEIGHT}+${x}+$((y + height - FOOTER_HEIGHT))"
}

# A picture of the footer, to FILE, that two looks in a row agree on: WebKit paints a
# new text in pieces.
footer_settled() {
  footer_picture "$TRAY_LIB_WORK/footer-before.png" || return 1
  sleep 0.2
  footer_picture "$1" || return 1
  below "$(rmse "$TRAY_LIB_WORK/footer-before.png" "$1")" "$SAME"
}

# The footer's difference from the picture in FILE (0 = equal).
footer_difference() { rmse "$TRAY_LIB_WORK/footer.png" "$1"; }
below() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a < b)}'; }

# The agent's text's picture, painted when the text came to the page that showed the default.
footer_shows_agent_text() {
  footer_settled "$TRAY_LIB_WORK/footer.png" || return 1
  below "$(footer_difference "$artifacts/footer-branding.png")" "$SAME"
}

# Waits for the footer to show the agent's text again; fails naming what it shows.
expect_agent_text() {
  local label="$1"
  if ! poll_until 20 0.2 footer_shows_agent_text; then
    local to_default="?" to_agent="?"
    if [[ -s "$TRAY_LIB_WORK/footer.png" ]]; then
      to_default="$(footer_difference "$artifacts/footer-default.png")"
      to_agent="$(footer_difference "$artifacts/footer-branding.png")"
    fi
    tray_fail "$label: the footer differs from the one painted when the agent's text came" \
      "(difference $to_agent from it, $to_default from the default text)"
  fi
  pass "$label: the footer shows the agent's text"
}

reminder_shown() {
  if ! poll_until 20 0.2 window_with_button; then
    # A list emitted before the page listens is only seen with the next one.
    agent_command sample
    poll_until 20 0.2 window_with_button || tray_fail "window main did not show the reminder"
  fi
}

# corvane-ui's web process: the child that WebKit names WebKitWebProcess.
web_process() {
  local pid
  for pid in $(process_tree "$UI_PID" | tail -n +2); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == WebKitWebProces* ]] && echo "$pid" && return
  done
  return 1
}

new_web_process() {
  ui_running || tray_fail "corvane-ui ended after its web process was killed"
  local now
  now="$(web_process)" && [[ "$now" != "$old_web" ]]
}

# Kills corvane-ui's web process and waits for the page loaded again to show the reminder.
reload_page() {
  old_web="$(web_process)" || tray_fail "no web process of corvane-ui"
  kill -KILL "$old_web"
  poll_until 20 0.2 new_web_process || tray_fail "no new web process after $old_web was killed"
  reminder_shown
}

height_is() { window_with_button && ((height == $1)); }

start_test_agent
start_corvane_ui_in_own_home

# ---------------------------------------------------------------------------------
step "before the agent sends a text the footer shows the default text"
reminder_shown
poll_until 10 0.2 footer_settled "$artifacts/footer-default.png" || tray_fail "the footer does not settle"
pass "window main ${width}x${height}+${x}+${y}"

# ---------------------------------------------------------------------------------
step "the agent sends its text: the footer shows it"
agent_command branding "$BRANDING"
footer_changed() {
  footer_picture "$TRAY_LIB_WORK/footer.png" || return 1
  ! below "$(footer_difference "$artifacts/footer-default.png")" "$APART"
}
poll_until 20 0.2 footer_changed || tray_fail "the footer still shows the default text after the agent's text"
poll_until 10 0.2 footer_settled "$artifacts/footer-branding.png" || tray_fail "the footer does not settle"
capture "$artifacts/branding.png" "${width}x${height}+${x}+${y}"
pass "the footer changed (difference $(footer_difference "$artifacts/footer-default.png") from the default text)"

# ---------------------------------------------------------------------------------
step "the web process is killed: the page loaded again shows the agent's text"
reload_page
expect_agent_text "after the page was loaded again"
capture "$artifacts/branding-after-reload.png" "${width}x${height}+${x}+${y}"
one_line_height="$height"

# ---------------------------------------------------------------------------------
step "a text of two lines: window main takes the height a reload asks for, and gives it back"
agent_command branding "$TWO_LINE_BRANDING"
reload_page
taller() { window_with_button && ((height > one_line_height)); }
poll_until 20 0.2 taller || tray_fail "a page loaded with the two-line text asks for no more than ${one_line_height}"
poll_until 10 0.2 footer_settled "$TRAY_LIB_WORK/footer-two-lines.png" || tray_fail "the footer does not settle"
two_line_height="$height"
pass "a reload with the two-line text asks for ${width}x${two_line_height}, one line for ${width}x${one_line_height}"
agent_command branding "$BRANDING"
poll_until 20 0.2 height_is "$one_line_height" ||
  tray_fail "window main stays ${height} high when the text is one line again, not ${one_line_height}"
pass "back to one line: ${width}x${height}"
agent_command branding "$TWO_LINE_BRANDING"
poll_until 20 0.2 height_is "$two_line_height" ||
  tray_fail "window main stays ${height} high when the text grows to two lines, not ${two_line_height}"
capture "$artifacts/branding-two-lines.png" "${width}x${height}+${x}+${y}"
pass "grown to two lines while shown: ${width}x${height}"

# ---------------------------------------------------------------------------------
step "corvane-ui starts afresh and the agent sends its text before the page listens"
agent_command branding-on-open "$BRANDING"
stop_with_helpers "$UI_PID"
UI_PID=""
start_corvane_ui_in_own_home
reminder_shown
expect_agent_text "at start-up"
capture "$artifacts/branding-at-start-up.png" "${width}x${height}+${x}+${y}"

ui_running || tray_fail "corvane-ui ended at the end of the checks"
step "corvane-ui ends"
end_corvane_ui
echo "e2e-branding: all checks passed"
