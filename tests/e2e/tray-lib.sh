# shellcheck shell=bash
# Shared pieces of the tray scripts (scripts/e2e-tray.sh, scripts/bench-tray-app.sh):
# the test agent and corvane-ui started as scripts/run.sh starts them, and what can be
# read off an X screen about them. Source it from bash with `root` set to the checkout
# (and `bin` to the programs' folder when it is not build/bin).

: "${root:?tray-lib.sh needs root, the checkout}"
: "${bin:=$root/build/bin}"
TRAY_LIB_WORK=""
AGENT_PID=""
UI_PID=""

tray_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs "$@" every `step` seconds until it succeeds; false after `limit` seconds.
poll_until() {
  local limit="$1" step="$2"
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep "$step"
  done
}

# A private folder for the agent's socket and everybody's output.
tray_work_folder() {
  TRAY_LIB_WORK="$(mktemp -d "${TMPDIR:-/tmp}/corvane-tray.XXXXXX")"
}

# The test agent with its sample reminder (a restart, pending, reminded), as the
# README's main command runs it.
start_test_agent() { start_agent test-agent --sample; }

# An agent program from build/bin with its arguments, on the work folder's
# socket. Descriptor 3 stays open as its control input.
start_agent() {
  local program="$1"
  shift
  mkfifo "$TRAY_LIB_WORK/agent-input"
  "$bin/$program" --socket "$TRAY_LIB_WORK/agent.sock" "$@" \
    <"$TRAY_LIB_WORK/agent-input" >"$TRAY_LIB_WORK/agent-output" 2>&1 &
  AGENT_PID=$!
  exec 3>"$TRAY_LIB_WORK/agent-input"
  poll_until 10 0.05 grep -qx ready "$TRAY_LIB_WORK/agent-output" ||
    tray_fail "$program did not start: $(cat "$TRAY_LIB_WORK/agent-output")"
  export TESSARY_PIPE="$TRAY_LIB_WORK/agent.sock"
}

agent_command() { echo "$*" >&3; }

# The ids the agent has acknowledged, as "accepted N ID...", asked afresh.
agent_accepted() {
  local before
  before="$(grep -c '^accepted ' "$TRAY_LIB_WORK/agent-output" || true)"
  agent_command accepted
  poll_until 5 0.02 test "$(grep -c '^accepted ' "$TRAY_LIB_WORK/agent-output" || true)" -gt "$before" ||
    tray_fail "the test agent does not answer 'accepted'"
  grep '^accepted ' "$TRAY_LIB_WORK/agent-output" | tail -n 1
}

start_corvane_ui() {
  NO_AT_BRIDGE=1 NO_COLOR=1 "$bin/corvane-ui" >"$TRAY_LIB_WORK/corvane-ui.log" 2>&1 &
  UI_PID=$!
}

ui_running() { kill -0 "$UI_PID" 2>/dev/null; }

# corvane-ui's WebKit helper processes (web content, network), by pid.
web_processes() { pgrep -P "$UI_PID" 2>/dev/null || true; }

# Ends what the script started: corvane-ui with its WebKit helpers, then the agent.
stop_tray_app() {
  if [[ -n "$UI_PID" ]]; then
    local helpers
    helpers="$(web_processes)"
    kill "$UI_PID" 2>/dev/null || true
    poll_until 5 0.05 eval '! ui_running' || kill -KILL "$UI_PID" 2>/dev/null || true
    wait "$UI_PID" 2>/dev/null || true
    # They leave when corvane-ui's connection closes; the bounded wait covers a straggler.
    for pid in $helpers; do
      poll_until 5 0.05 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
    done
    UI_PID=""
  fi
  exec 3>&- 2>/dev/null || true
  if [[ -n "$AGENT_PID" ]]; then
    kill "$AGENT_PID" 2>/dev/null || true
    wait "$AGENT_PID" 2>/dev/null || true
  fi
  [[ -n "$TRAY_LIB_WORK" ]] && rm -rf "$TRAY_LIB_WORK"
}

ui_log_tail() { tail -n "${1:-25}" "$TRAY_LIB_WORK/corvane-ui.log" 2>/dev/null || true; }

# --- the screen -----------------------------------------------------------------

# The X id of window main while it is mapped (its title is "tessary").
window_main() { xdotool search --onlyvisible --name '^tessary$' 2>/dev/null | head -n 1; }

# "X Y WIDTH HEIGHT" of an X window, in root coordinates.
window_geometry() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# "X Y WIDTH HEIGHT" of corvane-ui's tray icon: the XEmbed window titled "tray" of
# class corvane-ui that the tray host holds.
tray_icon_geometry() {
  xwininfo -root -tree 2>/dev/null | awk '
    /"tray": \("corvane-ui"/ {
      split($(NF-1), size, /[x+]/); split($NF, at, /\+/)
      print at[2], at[3], size[1], size[2]; exit
    }'
}

screen_size() { xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}'; }

# Saves the screen region WIDTHxHEIGHT+X+Y (or the whole screen without one).
capture() {
  local out="$1" region="${2:-}"
  if [[ -n "$region" ]]; then
    import -window root -crop "$region" +repage "$out"
  else
    import -window root "$out"
  fi
}

# Pixels of an image within a few percent of a colour: "COUNT BBOX" (BBOX WxH+X+Y).
colour_pixels() {
  convert "$1" -alpha off -fuzz 4% -fill black +opaque "$2" -fuzz 0 -fill white +opaque black \
    -format '%[fx:round(mean*w*h)] %@\n' info: 2>/dev/null
}

# Whether a picture of window main has its title bar painted: WebKit paints a newly
# shown window in pieces, the title bar (#F3F3F3, 30 high) among the last.
title_bar_painted() {
  local painted area
  read -r painted area < <(convert "$1" -crop "x30+0+0" +repage -alpha off -fuzz 4% -fill black +opaque "#F3F3F3" \
    -fuzz 0 -fill white +opaque black -format '%[fx:round(mean*w*h)] %[fx:w*h]\n' info: 2>/dev/null)
  ((painted * 2 > area))
}

# --- the tray icon's image --------------------------------------------------------

# The tray host scales the image to its own icon size inside the icon's window:
# calibration finds that size and offset once, by the placement that matches one of
# the page's images best; every reference image is then drawn the same way.
TRAY_REFERENCES=""
TRAY_PLACEMENT=""

tray_reference_images() {
  local folder="$root/ui/dist/assets/velmora-logo/light-mode"
  echo "$folder/vl-logo.png" "$folder/vl-logo-pending.png"
  local frame
  for frame in $(seq 0 11); do echo "$folder/loading/vl-logo-loading-$frame.png"; done
}

place_reference() {
  local image="$1" width="$2" height="$3" background="$4" side="$5" offset="$6" out="$7"
  convert -size "${width}x${height}" "xc:$background" \( "$image" -resize "${side}x${side}" \) \
    -geometry "$offset" -composite "$out"
}

# The normalised root-mean-square difference of two pictures of one size (0 = equal).
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p'; }

calibrate_tray_icon() {
  local icon="$1" width height background
  read -r width height < <(identify -format '%w %h\n' "$icon")
  background="$(convert "$icon" -format '%[pixel:p{0,0}]' info:)"
  local best_score=9 best_side="" best_offset="" side dx dy offset image score
  local folder="$root/ui/dist/assets/velmora-logo/light-mode"
  local min=$((width < height ? width : height)) max=$((width > height ? width : height))
  for side in $(seq $((min - 2)) $((max + 2))); do
    for dx in $(((width - side) / 2)) $(((width - side - 1) / 2)); do
      for dy in $(((height - side) / 2)) $(((height - side - 1) / 2)); do
        offset="$(printf '%+d%+d' "$dx" "$dy")"
        for image in "$folder/vl-logo.png" "$folder/vl-logo-pending.png" "$folder/loading/vl-logo-loading-0.png"; do
          place_reference "$image" "$width" "$height" "$background" "$side" "$offset" "$TRAY_LIB_WORK/placed.png"
          score="$(rmse "$icon" "$TRAY_LIB_WORK/placed.png")"
          if awk -v a="$score" -v b="$best_score" 'BEGIN {exit !(a < b)}'; then
            best_score="$score" best_side="$side" best_offset="$offset"
          fi
        done
      done
    done
  done
  mkdir -p "$TRAY_LIB_WORK/references"
  for image in $(tray_reference_images); do
    place_reference "$image" "$width" "$height" "$background" "$best_side" "$best_offset" \
      "$TRAY_LIB_WORK/references/$(basename "$image")"
  done
  TRAY_REFERENCES="$TRAY_LIB_WORK/references"
  # shellcheck disable=SC2034 # for the caller's messages
  TRAY_PLACEMENT="${width}x${height} window, image drawn at ${best_side} px ${best_offset} (RMSE $best_score)"
  # Until the page sets its first image the icon matches nothing.
  awk -v s="$best_score" 'BEGIN {exit !(s < 0.06)}'
}

# The page image nearest to a captured icon: "NAME RMSE" (NAME without .png).
classify_tray_icon() {
  local icon="$1" best_score=9 best_name="" reference score
  for reference in "$TRAY_REFERENCES"/*.png; do
    score="$(rmse "$icon" "$reference")"
    if awk -v a="$score" -v b="$best_score" 'BEGIN {exit !(a < b)}'; then
      best_score="$score" best_name="$(basename "$reference" .png)"
    fi
  done
  echo "$best_name $best_score"
}
