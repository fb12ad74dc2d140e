#!/usr/bin/env bash
# Window main's size on a 1280x720 screen of its own with a real tray host:
# - with the text scale at 150 % the page fills the larger window: the painted card is
#   the whole window, its right edge 10 px from the screen's edge, 1.5 times the page's
#   size, which shows once the text scale has changed back to 100 %;
# - a reminder with a long custom message gets a window no taller than the screen's
#   work area, the page scrolls inside it to its button, and a press on the button
#   acknowledges the reminder.
# corvane-ui runs with a home folder of its own (its registry holds the text scale),
# mounted over the user's in a mount namespace of its own, so it needs root.
# Screenshots go to artifacts/e2e-window/ (artifacts/e2e-window-BUILD/ for another build).
# Usage: scripts/e2e-window.sh [BUILD]   (a build folder: "build", the default, or "build-asan")
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build}"

readonly TEST_SCREEN=1280x720
bin="$root/$build/bin"
# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh
run_on_own_screen "$TEST_SCREEN" "$build"
require_programs_and_root

readonly SAMPLE_ID="sample-reboot-1"
readonly PAGE_WIDTH=340
readonly EDGE_MARGIN=10

tray_e2e_start e2e-window "$build"

read -r screen_width screen_height < <(screen_size)
[[ "${screen_width}x${screen_height}" == "$TEST_SCREEN" ]] || tray_fail "the screen is ${screen_width}x${screen_height}, not $TEST_SCREEN"

# Window main's geometry (x, y, width, height), a picture of its part on the screen and
# the painted card in it (card, in screen coordinates); false while it is not mapped.
window_seen() {
  ui_running || tray_fail "corvane-ui ended"
  window="$(window_main)"
  [[ -n "$window" ]] || return 1
  read -r x y width height < <(window_geometry "$window")
  local visible_width=$((width < screen_width - x ? width : screen_width - x))
  local visible_height=$((height < screen_height - y ? height : screen_height - y))
  capture "$TRAY_LIB_WORK/window.png" "${visible_width}x${visible_height}+${x}+${y}"
  read -r card_width card_height card_x card_y < <(painted_box "$TRAY_LIB_WORK/window.png") || return 1
  card="${card_width}x${card_height}+$((x + card_x))+$((y + card_y))"
  title_bar_painted "$TRAY_LIB_WORK/window.png"
}
card_fills() { [[ "$card" == "$1" ]]; }

set_text_scale 150
start_test_agent
start_corvane_ui_in_own_home

# ---------------------------------------------------------------------------------
step "at 150 % the page fills the larger window above the tray icon"
scaled_width=$(((PAGE_WIDTH * 3 + 1) / 2))
reminder_shown() { window_seen && button_in_picture "$TRAY_LIB_WORK/window.png"; }
# The web view draws the page at its new scale a moment after the window has its size.
filled() { reminder_shown && ((width == scaled_width)) && card_fills "${width}x${height}+${x}+${y}"; }
if ! poll_until 20 0.2 reminder_shown; then
  # A list emitted before the page listens is only seen with the next one.
  agent_command sample
  poll_until 20 0.2 reminder_shown || tray_fail "window main did not show the reminder (window: '${window:-none}')"
fi
poll_until 10 0.2 filled ||
  tray_fail "at 150 % window main is ${width}x${height}+${x}+${y} and its card $card; wanted" \
    "$scaled_width wide and filled by the card"
read -r tray_x tray_y _ _ < <(tray_icon_geometry) || true
[[ -n "${tray_y:-}" ]] || tray_fail "no tray icon of corvane-ui in the tray host"
((x + width == screen_width - EDGE_MARGIN && y + height == tray_y - EDGE_MARGIN)) ||
  tray_fail "window main at ${width}x${height}+${x}+${y}: its right edge should be" \
    "$((screen_width - EDGE_MARGIN)) and its bottom $((tray_y - EDGE_MARGIN)) (tray icon at +${tray_x}+${tray_y})"
scaled_height="$height"
pass "the card is window main, ${card}: right edge $((x + width)) = screen $screen_width - $EDGE_MARGIN," \
  "bottom $((y + height)) = tray icon top $tray_y - $EDGE_MARGIN"
capture "$artifacts/text-scale-150.png"
echo "screenshot: $artifacts/text-scale-150.png"

# ---------------------------------------------------------------------------------
step "the text scale changes to 100 %: window and page shrink together"
set_text_scale 100
# The watcher keeps the window where it is.
shrunk() { window_seen && ((width == PAGE_WIDTH && height != scaled_height)) && card_fills "${width}x${height}+${x}+${y}"; }
poll_until 20 0.2 shrunk ||
  tray_fail "after the change window main is ${width}x${height}+${x}+${y} with the card $card," \
    "not $PAGE_WIDTH wide and filled by the card"
page_height="$height"
((scaled_height == (page_height * 3 + 1) / 2)) ||
  tray_fail "at 150 % window main was $scaled_height high, not 1.5 x the page's $page_height"
pass "the card is window main, ${card}; at 150 % it was $scaled_width x $scaled_height = 1.5 x ($PAGE_WIDTH x $page_height)"

# ---------------------------------------------------------------------------------
step "a long custom message: the window stays within the work area and the page scrolls"
sentence="Your device must restart to finish installing this month's security updates. "
message=""
for _ in $(seq 21); do message+="$sentence"; done
agent_command sample "$message"
# No window manager here: the work area is the whole screen.
at_work_area_height() { window_seen && ((height == screen_height && y == 0)) && ! button_in_picture "$TRAY_LIB_WORK/window.png"; }
poll_until 20 0.2 at_work_area_height ||
  tray_fail "with a message of ${#message} characters window main is ${width}x${height}+${x}+${y}," \
    "not ${PAGE_WIDTH}x${screen_height}+$((screen_width - EDGE_MARGIN - PAGE_WIDTH))+0 with its button out of sight"
pass "window main ${width}x${height}+${x}+${y} for a message of ${#message} characters; the button is out of sight"
capture "$artifacts/long-message.png"
echo "screenshot: $artifacts/long-message.png"

scroll_to_button window_seen
read -r button_x button_y < <(button_centre)
pass "scrolled: the button is at ${button_box} in window main"
capture "$artifacts/long-message-scrolled.png"
echo "screenshot: $artifacts/long-message-scrolled.png"

press_acknowledges "$button_x" "$button_y" "$SAMPLE_ID"

ui_running || tray_fail "corvane-ui ended at the end of the checks"
step "corvane-ui ends"
end_corvane_ui
echo "e2e-window: all checks passed"
