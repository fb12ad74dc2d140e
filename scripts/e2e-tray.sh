#!/usr/bin/env bash
# corvane-ui end to end, on an X screen with a real tray host: the test agent sends
# its sample reminder (as scripts/run.sh runs it), window main must show above the
# tray icon with the restart reminder and the pending icon; a press on the view's
# button must reach the agent as the acknowledgement of that reminder and move the
# page to the restart progress with the animated icon. Screenshots of both states go
# to artifacts/e2e-tray/ (artifacts/e2e-tray-BUILD/ for another build). Without
# DISPLAY it runs under scripts/with-display.sh.
# Usage: scripts/e2e-tray.sh [BUILD]   (a build folder: "build", the default, or
# "build-asan"; scripts/build.sh makes them, and ui/dist)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build}"

if [[ -z "${DISPLAY:-}" ]]; then exec scripts/with-display.sh "$0" "$build"; fi

bin="$root/$build/bin"
# shellcheck source=tests/e2e/tray-lib.sh
source tests/e2e/tray-lib.sh

for needed in "$bin/corvane-ui" "$bin/test-agent" ui/dist/index.html; do
  [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
done

# The sample reminder's id (tests/agent/sample_notification.cpp).
readonly SAMPLE_ID="sample-reboot-1"
readonly WINDOW_WIDTH=340
readonly EDGE_MARGIN=10
readonly DANGER_RED="#EC0008"

tray_e2e_start e2e-tray "$build"

start_test_agent
start_corvane_ui_in_own_home

# ---------------------------------------------------------------------------------
step "window main shows the reminder"

if ! poll_until 20 0.2 window_with_button; then
  # The forwarder emits a list before it stores it: one emitted before the page
  # listens and stored after the page's fetch is only seen with the next list.
  echo "note: no reminder after 20 s; the agent sends it again"
  agent_command sample
  poll_until 20 0.2 window_with_button ||
    tray_fail "window main did not show the reminder with its button (window: '${window:-none}')"
fi
read -r button_x button_y < <(button_centre)
pass "window main ${width}x${height}+${x}+${y}; its button ${button_box} inside it"

read -r danger_pixels _ < <(colour_pixels "$TRAY_LIB_WORK/window.png" "$DANGER_RED")
((danger_pixels > 200)) || tray_fail "the reminder has no deadline alert ($danger_pixels red pixels)"
pass "deadline alert shown ($danger_pixels red pixels)"
((width == WINDOW_WIDTH)) || tray_fail "window main is $width wide, not $WINDOW_WIDTH"

# ---------------------------------------------------------------------------------
step "window main sits above the tray icon"
read -r tray_x tray_y tray_width tray_height < <(tray_icon_geometry) || true
[[ -n "${tray_y:-}" ]] || tray_fail "no tray icon of corvane-ui in the tray host"
read -r screen_width screen_height < <(screen_size)
placement_is_right() {
  ((x + width == screen_width - EDGE_MARGIN && y + height == tray_y - EDGE_MARGIN))
}
placement_is_right || tray_fail "window main at ${width}x${height}+${x}+${y}: its right edge should be" \
  "$((screen_width - EDGE_MARGIN)) and its bottom $((tray_y - EDGE_MARGIN)) (tray icon at +${tray_x}+${tray_y}," \
  "screen ${screen_width}x${screen_height})"
pass "right edge $((x + width)) = screen $screen_width - $EDGE_MARGIN; bottom $((y + height)) = tray icon top $tray_y - $EDGE_MARGIN"

# ---------------------------------------------------------------------------------
step "the tray icon shows the pending image"
tray_region="${tray_width}x${tray_height}+${tray_x}+${tray_y}"
icon_shows() {
  capture "$TRAY_LIB_WORK/icon.png" "$tray_region"
  read -r icon_name icon_score < <(classify_tray_icon "$TRAY_LIB_WORK/icon.png")
  [[ "$icon_name" == "$1" ]] && awk -v s="$icon_score" 'BEGIN {exit !(s < 0.06)}'
}
calibrated() {
  capture "$TRAY_LIB_WORK/icon.png" "$tray_region"
  calibrate_tray_icon "$TRAY_LIB_WORK/icon.png"
}
poll_until 10 0.2 calibrated || tray_fail "the tray icon matches none of the page's images ($TRAY_PLACEMENT)"
echo "tray icon: $TRAY_PLACEMENT"
poll_until 10 0.2 icon_shows vl-logo-pending ||
  tray_fail "the tray icon is nearest to $icon_name (RMSE $icon_score), not vl-logo-pending"
pass "tray icon ${tray_region} matches vl-logo-pending (RMSE $icon_score)"
capture "$artifacts/restart-required.png"
echo "screenshot: $artifacts/restart-required.png"

# ---------------------------------------------------------------------------------
step "the button acknowledges the reminder"
press_acknowledges "$button_x" "$button_y" "$SAMPLE_ID"
# Off the page, so no hover colour stays in the pictures.
xdotool mousemove --sync 0 0

# ---------------------------------------------------------------------------------
step "the page shows the restart progress and the icon animates"
progress_view() {
  ui_running || tray_fail "corvane-ui ended after the acknowledgement"
  window="$(window_main)"
  [[ -n "$window" ]] || return 1
  read -r x y width height < <(window_geometry "$window")
  ! button_in_window || return 1
  title_bar_painted "$TRAY_LIB_WORK/window.png" || return 1
  read -r danger_pixels _ < <(colour_pixels "$TRAY_LIB_WORK/window.png" "$DANGER_RED")
  # The progress icon and the start of the bar are the button's blue.
  ((danger_pixels < 20 && button_pixels > 30))
}
poll_until 10 0.2 progress_view ||
  tray_fail "window main does not show the progress view after the acknowledgement" \
    "(blue pixels: $button_pixels in $button_box; red pixels: $danger_pixels)"
pass "the button and the deadline alert are gone; the progress bar shows ($button_pixels blue pixels)"

# The progress bar runs: two pictures of the window a moment apart differ.
cp "$TRAY_LIB_WORK/window.png" "$TRAY_LIB_WORK/window-before.png"
sleep 0.3
window_picture
bar_change="$(rmse "$TRAY_LIB_WORK/window-before.png" "$TRAY_LIB_WORK/window.png")"
awk -v d="$bar_change" 'BEGIN {exit !(d > 0)}' || tray_fail "the progress view does not move"
pass "the progress view moves (RMSE $bar_change between two pictures)"

# The resize for the new view places the window again above the tray icon.
placement_is_right || tray_fail "after the view change window main is at ${width}x${height}+${x}+${y}," \
  "not with its bottom at $((tray_y - EDGE_MARGIN)) and its right edge at $((screen_width - EDGE_MARGIN))"
pass "window main resized to ${width}x${height} and still above the tray icon"

# Twelve frames every 200 ms: pictures 90 ms apart see several different ones.
loading_frame() {
  [[ "$icon_name" == vl-logo-loading-* ]] && awk -v s="$icon_score" 'BEGIN {exit !(s < 0.06)}'
}
icon_loading() {
  capture "$TRAY_LIB_WORK/icon.png" "$tray_region"
  read -r icon_name icon_score < <(classify_tray_icon "$TRAY_LIB_WORK/icon.png")
  loading_frame
}
poll_until 10 0.2 icon_loading || tray_fail "the tray icon is nearest to $icon_name (RMSE $icon_score), not a loading frame"
# Pictures of the icon 90 ms apart; sets frames to the loading frames they show, distinct
# to how many differ, changes to how often the next picture shows another frame, and
# sampled_ms to the time from the first picture to the last.
sample_icon_frames() {
  local shot started
  started="$(date +%s%N)"
  for shot in $(seq 1 12); do
    capture "$TRAY_LIB_WORK/frame-$shot.png" "$tray_region"
    ((shot == 12)) || sleep 0.09
  done
  sampled_ms=$((($(date +%s%N) - started) / 1000000))
  ui_running || tray_fail "corvane-ui ended while its tray icon animated"
  frames=()
  for shot in $(seq 1 12); do
    read -r icon_name icon_score < <(classify_tray_icon "$TRAY_LIB_WORK/frame-$shot.png")
    loading_frame || tray_fail "tray picture $shot is nearest to $icon_name (RMSE $icon_score), not a loading frame"
    frames+=("${icon_name#vl-logo-loading-}")
  done
  distinct="$(printf '%s\n' "${frames[@]}" | sort -u | wc -l)"
  changes=0
  for shot in $(seq 1 11); do
    [[ "${frames[shot]}" == "${frames[shot - 1]}" ]] || changes=$((changes + 1))
  done
}
sample_icon_frames
((distinct >= 3)) || tray_fail "the tray icon does not animate: frames ${frames[*]}"
# The badge's two arrows look alike after half a turn, so frame k reads as k or k + 6.
pass "tray icon animates: frames ${frames[*]}"
capture "$artifacts/restart-initiated.png"
echo "screenshot: $artifacts/restart-initiated.png"

# ---------------------------------------------------------------------------------
step "with window main closed the icon keeps its pace"
close_with_title_bar
sleep 1
sample_icon_frames
# Five frames a second: more than two changes a second or, when a loaded machine takes
# the pictures more slowly, a new frame in each picture but the first. A page whose timers
# are slowed to once a second because it is not shown changes the icon once a second, so
# it cannot show 11 changes within 10 s.
((changes >= 4 && (changes * 1000 > 2 * sampled_ms || (changes == 11 && sampled_ms < 10000)))) ||
  tray_fail "with window main closed the tray icon turns too slowly: frames ${frames[*]}, $changes changes in $sampled_ms ms"
pass "with window main closed the tray icon animates: frames ${frames[*]}, $changes changes in $sampled_ms ms"

ui_running || tray_fail "corvane-ui ended at the end of the checks"
step "corvane-ui ends"
end_corvane_ui
echo "e2e-tray: all checks passed"
