#!/usr/bin/env bash
# Window main on a small screen at the largest scale, on a 1024x600 screen of its own with
# a real tray host: Xft.dpi 144 with the text scale at 225 % asks for a window 340 x 3.375
# = 1148 pixels wide. The window is held to the screen's 1024 pixels and the page is zoomed
# to fill that width: the painted card is the whole window, the page scrolls down to its
# button, whose margins are equal (16 page pixels at the page's zoom of 1024 / 340), so
# nothing of the page is cut off at the right; a press on the button acknowledges the
# reminder.
# corvane-ui runs with a home folder of its own (its registry holds the text scale),
# mounted over the user's in a mount namespace of its own, so it needs root.
# Screenshots go to artifacts/e2e-held-width/ (…-BUILD/ for another build).
# Usage: scripts/e2e-held-width.sh [BUILD]   (a build folder: "build", the default, or "build-asan")
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build}"

readonly TEST_SCREEN=1024x600
bin="$root/$build/bin"
# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh
run_on_own_screen "$TEST_SCREEN" "$build"
require_programs_and_root

readonly SAMPLE_ID="sample-reboot-1"
readonly PAGE_WIDTH=340
readonly BUTTON_MARGIN=16

tray_e2e_start e2e-held-width "$build"

read -r screen_width screen_height < <(screen_size)
[[ "${screen_width}x${screen_height}" == "$TEST_SCREEN" ]] || tray_fail "the screen is ${screen_width}x${screen_height}, not $TEST_SCREEN"

near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }
# Page pixels at the page's zoom, the screen's width over the page's, halves away from zero.
zoomed() { awk -v n="$1" -v w="$screen_width" -v p="$PAGE_WIDTH" 'BEGIN {printf "%d", n * w / p + 0.5}'; }

# Window main mapped and as large as the screen, and a picture of it; sets its geometry.
window_held() {
  ui_running || tray_fail "corvane-ui ended"
  window="$(window_main)"
  [[ -n "$window" ]] || return 1
  read -r x y width height < <(window_geometry "$window")
  ((width == screen_width && height == screen_height)) || return 1
  window_picture
}

# The same, with the page painted from its title bar down; sets the card.
window_held_and_painted() {
  window_held && title_bar_painted "$TRAY_LIB_WORK/window.png" || return 1
  read -r card_width card_height card_x card_y < <(painted_box "$TRAY_LIB_WORK/window.png")
}

echo "Xft.dpi: 144" | xrdb -merge
start_test_agent
set_text_scale 225
start_corvane_ui_in_own_home

# ---------------------------------------------------------------------------------
step "144 dpi at 225 %: window main held to the screen, the card fills it"
if ! poll_until 20 0.2 window_held_and_painted; then
  # A list emitted before the page listens is only seen with the next one.
  agent_command sample
  poll_until 20 0.2 window_held_and_painted ||
    tray_fail "window main is ${width:-?}x${height:-?}+${x:-?}+${y:-?}, not the whole ${TEST_SCREEN} screen"
fi
((card_x == 0 && card_y == 0)) && near "$card_width" "$width" && near "$card_height" "$height" ||
  tray_fail "the card ${card_width}x${card_height}+${card_x}+${card_y} does not fill window main ${width}x${height}"
pass "window main ${width}x${height}+${x}+${y}, filled by the card"
capture "$artifacts/held-width.png"

# ---------------------------------------------------------------------------------
step "the page scrolls to its button, which has equal margins: the page fits the width"
scroll_to_button window_held
[[ "$button_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || tray_fail "no button box in '$button_box'"
button_width="${BASH_REMATCH[1]}" button_left="${BASH_REMATCH[3]}"
button_right=$((width - button_left - button_width))
near "$button_left" "$button_right" && near "$button_left" "$(zoomed "$BUTTON_MARGIN")" &&
  near "$button_width" "$(zoomed $((PAGE_WIDTH - 2 * BUTTON_MARGIN)))" ||
  tray_fail "the button is ${button_box} with margins $button_left and $button_right in a window $width wide;" \
    "wanted $(zoomed $((PAGE_WIDTH - 2 * BUTTON_MARGIN))) wide with margins of $(zoomed "$BUTTON_MARGIN"):" \
    "the page is wider than the window"
pass "the button is $button_width wide with margins $button_left and $button_right: the page's $PAGE_WIDTH" \
  "page pixels fill the window's $width"
capture "$artifacts/held-width-scrolled.png"

read -r button_x button_y < <(button_centre)
press_acknowledges "$button_x" "$button_y" "$SAMPLE_ID"

ui_running || tray_fail "corvane-ui ended at the end of the checks"
step "corvane-ui ends"
end_corvane_ui
echo "e2e-held-width: all checks passed"
