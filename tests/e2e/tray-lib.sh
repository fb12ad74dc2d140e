# shellcheck shell=bash
# Shared pieces of the tray scripts (scripts/e2e-tray.sh, scripts/bench-tray-app.sh,
# scripts/bench-footprint.sh):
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

# The start of an end-to-end script NAME on the build folder BUILD: its screenshots go to
# artifacts/NAME/ (artifacts/NAME-BUILD/ for another build than "build"), emptied first
# and named by `artifacts`; a work folder; and a clean-up on exit that leaves the screen
# and corvane-ui's log there after a failure, then ends what the script started.
tray_e2e_start() {
  artifacts="$root/artifacts/$1"
  [[ "$2" == build ]] || artifacts+="-$(basename "$2")"
  mkdir -p "$artifacts"
  rm -f "$artifacts"/*.png
  tray_work_folder
  trap tray_e2e_exit EXIT
  # A timeout's signal still runs the clean-up.
  trap 'exit 143' TERM INT
}

tray_e2e_exit() {
  local status=$?
  if ((status != 0)); then
    capture "$artifacts/failure.png" 2>/dev/null && echo "screen at the failure: $artifacts/failure.png" >&2
    cp "$TRAY_LIB_WORK/corvane-ui.log" "$artifacts/corvane-ui.log" 2>/dev/null || true
    echo "--- corvane-ui's log, last lines (all of it: $artifacts/corvane-ui.log)" >&2
    ui_log_tail 30 >&2
  fi
  stop_tray_app
  exit "$status"
}

# Runs the calling script again, with ARGS, on an X screen SIZE (WIDTHxHEIGHT) of its own
# with a tray host, unless it already runs on one.
run_on_own_screen() {
  local size="$1"
  shift
  if [[ "${TRAY_LIB_SCREEN:-}" != "$size" ]]; then
    exec env -u DISPLAY XVFB_SCREEN="$size" TRAY_LIB_SCREEN="$size" "$root/scripts/with-display.sh" "$0" "$@"
  fi
}

# The programs and the page that corvane-ui needs, and root, which gives it a home folder
# of its own (start_corvane_ui_in_own_home).
require_programs_and_root() {
  local needed
  for needed in "$bin/corvane-ui" "$bin/test-agent" "$root/ui/dist/index.html"; do
    [[ -e "$needed" ]] || tray_fail "$needed is missing: run scripts/build.sh first"
  done
  ((EUID == 0)) || tray_fail "needs root, to give corvane-ui a home folder of its own"
}

# TextScaleFactor in corvane-ui's own registry (start_corvane_ui_in_own_home), in percent,
# replaced in one step as a settings program would: one change for the watcher.
set_text_scale() {
  local key="$TRAY_LIB_WORK/home/.config/velmora/registry/SOFTWARE/Microsoft/Accessibility"
  mkdir -p "$key"
  echo "dword:$1" >"$key/.TextScaleFactor.tmp"
  mv "$key/.TextScaleFactor.tmp" "$key/TextScaleFactor"
}

step() { echo "--- $*"; }
pass() { echo "ok: $*"; }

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

# The agent's answer to a command that prints one line starting with the command's
# name ("accepted", "link"), asked afresh.
agent_ask() {
  local word="$1" before
  before="$(grep -c "^$word " "$TRAY_LIB_WORK/agent-output" || true)"
  agent_command "$word"
  poll_until 5 0.02 test "$(grep -c "^$word " "$TRAY_LIB_WORK/agent-output" || true)" -gt "$before" ||
    tray_fail "the test agent does not answer '$word'"
  grep "^$word " "$TRAY_LIB_WORK/agent-output" | tail -n 1
}

# The ids the agent has acknowledged, as "accepted N ID...".
agent_accepted() { agent_ask accepted; }

agent_acknowledged_any() { [[ "$(agent_accepted)" != "accepted 0" ]]; }

# A press at X Y, which must reach the agent as the one acknowledgement of ID.
press_acknowledges() {
  local x="$1" y="$2" id="$3" accepted
  xdotool mousemove --sync "$x" "$y" click 1
  poll_until 10 0.1 agent_acknowledged_any ||
    tray_fail "the agent received no acknowledgement after the press at $x,$y"
  accepted="$(agent_accepted)"
  [[ "$accepted" == "accepted 1 $id" ]] || tray_fail "the agent recorded '$accepted', not one acknowledgement of $id"
  pass "the agent recorded the acknowledgement of $id"
}

# corvane-ui, run through the command prefix given, if any. A sanitizer build reads
# the project's suppressions of third-party leaks and stops at undefined behaviour.
start_corvane_ui() {
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="suppressions=$root/scripts/ubsan.supp:print_stacktrace=1:halt_on_error=1" \
    NO_AT_BRIDGE=1 NO_COLOR=1 "$@" "$bin/corvane-ui" >"$TRAY_LIB_WORK/corvane-ui.log" 2>&1 &
  UI_PID=$!
}

# corvane-ui takes its profile from the password database, not from HOME, and keeps
# its registry, log and browser data there: here it runs in a mount namespace of its
# own where $TRAY_LIB_WORK/home stands in for the user's home folder.
start_corvane_ui_in_own_home() {
  local user_home map=()
  user_home="$(getent passwd "$(id -u)" | cut -d: -f6)"
  [[ -d "$user_home" ]] || tray_fail "no home folder in the password database to stand in for"
  mkdir -p "$TRAY_LIB_WORK/home"
  ((EUID == 0)) || map=(--map-current-user)
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  HOME="$user_home" start_corvane_ui unshare "${map[@]}" --mount --propagation private \
    sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$TRAY_LIB_WORK/home" "$user_home"
}

ui_running() { kill -0 "$UI_PID" 2>/dev/null; }

# Ends a child of this shell (SIGTERM, then SIGKILL after GRACE seconds, 5 unless
# given) and then its WebKit helpers. Its exit status is left in STOPPED_STATUS.
stop_with_helpers() {
  local program="$1" grace="${2:-5}" helpers pid
  helpers="$(process_tree "$program" | tail -n +2)"
  kill "$program" 2>/dev/null || true
  poll_until "$grace" 0.05 eval "! kill -0 $program 2>/dev/null" || kill -KILL "$program" 2>/dev/null || true
  STOPPED_STATUS=0
  wait "$program" 2>/dev/null || STOPPED_STATUS=$?
  # They leave when the program's connection closes; the bounded wait covers a straggler.
  for pid in $helpers; do
    poll_until 5 0.05 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
  done
}

readonly SANITIZER_REPORT='ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer'

# Fails with the report when corvane-ui printed one of a sanitizer; WHEN says when.
no_sanitizer_report() {
  if grep -Eq "$SANITIZER_REPORT" "$TRAY_LIB_WORK/corvane-ui.log"; then
    grep -E -A 20 "$SANITIZER_REPORT" "$TRAY_LIB_WORK/corvane-ui.log" | head -n 60 >&2
    tray_fail "corvane-ui printed a sanitizer report $1"
  fi
}

# Ends corvane-ui as the end of a session does (SIGTERM) and checks how it ended. A
# sanitizer build takes its exit path then, where LeakSanitizer checks the heap (for a
# while: the grace is long); a leak ends it with the report and another status.
# Anything but the status of SIGTERM's end (143), or any sanitizer report, fails.
end_corvane_ui() {
  stop_with_helpers "$UI_PID" 60
  UI_PID=""
  no_sanitizer_report "at its end"
  ((STOPPED_STATUS == 143)) || tray_fail "corvane-ui ended with status $STOPPED_STATUS on SIGTERM, not 143"
  pass "corvane-ui ended on SIGTERM without a sanitizer report"
}

# Ends what the script started: corvane-ui with its WebKit helpers, then the agent.
stop_tray_app() {
  if [[ -n "$UI_PID" ]]; then
    stop_with_helpers "$UI_PID"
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

window_main_closed() { [[ -z "$(window_main)" ]]; }

# A press on the title bar's close button (its right end, 45 pixels wide, 30 high) of
# window main at its last read geometry (x, y, width); fails when the window stays.
close_with_title_bar() {
  xdotool mousemove --sync $((x + width - 22)) $((y + 15)) click 1
  xdotool mousemove --sync 0 0
  poll_until 10 0.1 window_main_closed || tray_fail "the title bar's close button did not close window main"
}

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

# Whether a picture of window main shows the view's button (#0067C0): a bar across the
# section (340 less 2 × 16 at the page's own size) and some 35 high. Sets button_pixels
# and button_box (its "COUNT BBOX").
button_in_picture() {
  # shellcheck disable=SC2034 # for the caller
  read -r button_pixels button_box < <(colour_pixels "$1" "#0067C0")
  [[ "$button_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    ((BASH_REMATCH[1] > 250 && BASH_REMATCH[2] >= 20))
}

# "WIDTH HEIGHT X Y" of what is painted in a picture: all that is not black. With no
# compositor and a black root, the transparent part of window main shows black.
painted_box() {
  local box
  box="$(convert "$1" -alpha off -fuzz 3% -fill white +opaque black -bordercolor black -border 1 \
    -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3] - 1)) $((BASH_REMATCH[4] - 1))"
}

# Whether a picture of window main has its title bar painted: WebKit paints a newly
# shown window in pieces, the title bar (#F3F3F3, 30 high) among the last.
title_bar_painted() {
  local painted area
  read -r painted area < <(convert "$1" -crop "x30+0+0" +repage -alpha off -fuzz 4% -fill black +opaque "#F3F3F3" \
    -fuzz 0 -fill white +opaque black -format '%[fx:round(mean*w*h)] %[fx:w*h]\n' info: 2>/dev/null)
  ((painted * 2 > area))
}

# --- window main's reminder ---------------------------------------------------------

# A picture of window main at its last read geometry (x, y, width, height).
window_picture() { capture "$TRAY_LIB_WORK/window.png" "${width}x${height}+${x}+${y}"; }

# Whether the view's button shows in the window's current picture.
button_in_window() {
  window_picture
  button_in_picture "$TRAY_LIB_WORK/window.png"
}

# Whether window main is mapped, fully painted, with the view's button; sets window
# and its geometry.
window_with_button() {
  ui_running || tray_fail "corvane-ui ended before window main showed"
  window="$(window_main)"
  [[ -n "$window" ]] || return 1
  read -r x y width height < <(window_geometry "$window")
  button_in_window && title_bar_painted "$TRAY_LIB_WORK/window.png"
}

# Scrolls the page with the wheel over window main's middle until `seen` (a check that
# reads the window and takes its picture) shows the button; fails the run otherwise.
scroll_to_button() {
  local seen="$1"
  xdotool mousemove --sync $((x + width / 2)) $((y + height / 2))
  scrolled_to_button() {
    xdotool click 5
    "$seen" && button_in_picture "$TRAY_LIB_WORK/window.png"
  }
  poll_until 20 0.2 scrolled_to_button || tray_fail "the page does not scroll to its button inside window main"
}

# "X Y" on the screen of the middle of the button that window_with_button found.
button_centre() {
  [[ "$button_box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "$((x + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))"
}

# The reminder painted in full in an X window, as window_with_button sees it.
reminder_painted() {
  local x y width height button_pixels button_box
  read -r x y width height < <(window_geometry "$1")
  button_in_window && title_bar_painted "$TRAY_LIB_WORK/window.png"
}

# --- what a process costs ---------------------------------------------------------

# A process and all its descendants (a program's WebKit helpers), one pid a line.
process_tree() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1" 2>/dev/null); do process_tree "$child"; done
}

# "RSS PSS" of a process in KiB: VmRSS, and Pss (shared pages split among their users).
process_memory_kib() {
  echo "$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status") $(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup")"
}

# "TID CPU-NS VOLUNTARY-SWITCHES" for each thread of each process of a tree: the
# nanoseconds it has run (schedstat) and how often it has blocked, that is how often
# it had to be woken again.
tree_thread_costs() {
  local pid task ns rest switches
  for pid in $(process_tree "$1"); do
    for task in /proc/"$pid"/task/*; do
      read -r ns rest 2>/dev/null <"$task/schedstat" || continue
      switches="$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$task/status" 2>/dev/null)" || continue
      [[ -n "$switches" ]] && echo "${task##*/} $ns $switches"
    done
  done
}

# "CPU-NS SWITCHES" a tree used since its costs were listed in FILE, summed over the
# threads it has now (a thread that started since counts from zero, one that ended
# since is not counted).
tree_costs_since() {
  tree_thread_costs "$2" | awk 'NR == FNR {ns[$1] = $2; sw[$1] = $3; next}
    {cpu += $2 - ns[$1]; woken += $3 - sw[$1]} END {printf "%d %d\n", cpu, woken}' "$1" -
}

kib_as_mib() { awk -v kib="$1" 'BEGIN {printf "%.1f", kib / 1024}'; }

# One row of RSS and PSS for each process of a tree; their sums (KiB) are left in
# TREE_RSS_KIB and TREE_PSS_KIB.
TREE_RSS_KIB=0
TREE_PSS_KIB=0
memory_rows() {
  local pid rss pss
  TREE_RSS_KIB=0
  TREE_PSS_KIB=0
  for pid in $(process_tree "$1"); do
    read -r rss pss < <(process_memory_kib "$pid")
    printf '%-20s pid %-7s RSS %7s MiB   PSS %7s MiB\n' "$(cat "/proc/$pid/comm")" "$pid" "$(kib_as_mib "$rss")" \
      "$(kib_as_mib "$pss")"
    TREE_RSS_KIB=$((TREE_RSS_KIB + rss))
    TREE_PSS_KIB=$((TREE_PSS_KIB + pss))
  done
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
