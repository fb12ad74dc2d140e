#!/usr/bin/env bash
# Window main on desktops scaled as users scale them, on a 1920x1080 screen of its own with
# a real tray host: the desktop's DPI (Xft.dpi 96, 120 and 144, as a scaling or large-text
# setting writes it) with the text scale at 100 % and 150 %. Each time the window is the
# page's 340 x its height times both factors, the page fills it at 340 page pixels (the
# button spans it with equal margins of 16 page pixels), and the window sits 10 px in from
# the screen's right edge. Then the text scale changes live from 150 % to 200 %: the grown
# window is moved back inside, above the tray icon; and back to 100 %: it stays where it is.
# corvane-ui runs with a home folder of its own (its registry holds the text scale), mounted
# over the user's in a mount namespace of its own, so it needs root.
# Screenshots go to artifacts/e2e-display-scale/ (…-BUILD/ for another build).
# Usage: scripts/e2e-display-scale.sh [BUILD]   (a build folder: "build", the default, or "build-asan")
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

readonly PAGE_WIDTH=340
readonly BUTTON_MARGIN=16
readonly EDGE_MARGIN=10

tray_e2e_start e2e-display-scale "$build"

# Page pixels times the scale, halves away from zero.
scaled() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%d", n * s + 0.5}'; }
near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }

read -r screen_width screen_height < <(screen_size)
[[ "${screen_width}x${screen_height}" == "$TEST_SCREEN" ]] || tray_fail "the screen is ${screen_width}x${screen_height}, not $TEST_SCREEN"

# Window main with the reminder, painted in full, its geometry and the button's box in it.
reminder_on_screen() {
  ui_running || tray_fail "corvane-ui ended"
  window_with_button || return 1
  [[ "$button_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  button_width="${BASH_REMATCH[1]}" button_left="${BASH_REMATCH[3]}"
  button_right=$((width - button_left - button_width))
  read -r card_width card_height card_x card_y < <(painted_box "$TRAY_LIB_WORK/window.png") || return 1
}

# The page fills window main at `scale` window pixels per page pixel.
page_fills_at() {
  local scale="$1"
  reminder_on_screen || return 1
  ((width == $(scaled "$PAGE_WIDTH" "$scale"))) || return 1
  # At a fractional scale the page's last row of pixels may round away.
  ((card_x == 0 && card_y == 0)) && near "$card_width" "$width" && near "$card_height" "$height" || return 1
  near "$button_left" "$button_right" && near "$button_left" "$(scaled "$BUTTON_MARGIN" "$scale")" &&
    near "$button_width" "$(scaled $((PAGE_WIDTH - 2 * BUTTON_MARGIN)) "$scale")"
}

check_page_fills() {
  local label="$1" scale="$2"
  poll_until 20 0.2 page_fills_at "$scale" ||
    tray_fail "$label: window main ${width:-?}x${height:-?}+${x:-?}+${y:-?}, card ${card_width:-?}x${card_height:-?}," \
      "button ${button_box:-none} (margins ${button_left:-?} and ${button_right:-?}); wanted $(scaled "$PAGE_WIDTH" "$scale")" \
      "wide, filled by the page, the button $(scaled $((PAGE_WIDTH - 2 * BUTTON_MARGIN)) "$scale") wide with margins of" \
      "$(scaled "$BUTTON_MARGIN" "$scale")"
  pass "$label: window main ${width}x${height}+${x}+${y}, the button ${button_width} wide with margins" \
    "$button_left and $button_right: the page is $PAGE_WIDTH page pixels wide"
  capture "$artifacts/$(tr ' %' '-p' <<<"$label").png" "${width}x${height}+${x}+${y}"
}

start_test_agent
for dpi in 96 120 144; do
  # GTK reads the desktop's DPI at start, from the resources that the tray host keeps alive.
  echo "Xft.dpi: $dpi" | xrdb -merge
  set_text_scale 100
  start_corvane_ui_in_own_home
  display=$(awk -v d="$dpi" 'BEGIN {print d / 96}')
  step "Xft.dpi $dpi, text scale 100 %"
  if ! poll_until 20 0.2 reminder_on_screen; then
    agent_command sample
    poll_until 20 0.2 reminder_on_screen || tray_fail "at $dpi dpi window main did not show the reminder"
  fi
  check_page_fills "$dpi dpi 100 %" "$display"
  ((x + width == screen_width - EDGE_MARGIN)) ||
    tray_fail "at $dpi dpi window main's right edge is $((x + width)), not $((screen_width - EDGE_MARGIN))"

  step "Xft.dpi $dpi, text scale 150 %"
  set_text_scale 150
  check_page_fills "$dpi dpi 150 %" "$(awk -v d="$display" 'BEGIN {print d * 1.5}')"
  ((x + width <= screen_width - EDGE_MARGIN && y >= 0)) ||
    tray_fail "at $dpi dpi and 150 % window main ${width}x${height}+${x}+${y} is not inside the screen"

  if ((dpi == 96)); then
    read -r _ tray_y _ _ < <(tray_icon_geometry) || true
    [[ -n "${tray_y:-}" ]] || tray_fail "no tray icon of corvane-ui in the tray host"
    step "the text scale grows to 200 %: the window is moved back inside, above the tray icon"
    set_text_scale 200
    check_page_fills "96 dpi 200 %" 2
    ((x + width == screen_width - EDGE_MARGIN && y + height == tray_y - EDGE_MARGIN)) ||
      tray_fail "at 200 % window main is ${width}x${height}+${x}+${y}: its right edge should be" \
        "$((screen_width - EDGE_MARGIN)) and its bottom $((tray_y - EDGE_MARGIN)) (tray icon's top $tray_y)"
    pass "right edge $((x + width)), bottom $((y + height)) above the tray icon's top $tray_y"
    grown_x="$x" grown_y="$y"

    step "the text scale falls to 100 %: the window stays where it is"
    set_text_scale 100
    check_page_fills "96 dpi back to 100 %" 1
    ((x == grown_x && y == grown_y)) ||
      tray_fail "after the change to 100 % window main is at +${x}+${y}, not where it was (+${grown_x}+${grown_y})"
    pass "window main stays at +${x}+${y}"
  fi
  stop_with_helpers "$UI_PID"
  UI_PID=""
done
echo "e2e-display-scale: all checks passed"
