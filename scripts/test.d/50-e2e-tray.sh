#!/usr/bin/env bash
# corvane-ui end to end on its own X screen with a real tray host: the agent's reminder
# on screen above the tray icon, its acknowledgement, the progress view and the animated
# icon (scripts/e2e-tray.sh); window main's size on a 1280x720 screen, the page zoomed
# with the text scale and scrolling inside a window held to the work area
# (scripts/e2e-window.sh); the page filling window main at 96, 120 and 144 dpi with the
# text scale at 100 % and 150 %, and the window kept on the screen when the text scale
# changes live (scripts/e2e-display-scale.sh); the page zoomed to fit a window held to a
# 1024x600 screen at 144 dpi and 225 % (scripts/e2e-held-width.sh); the agent's branding
# text back after the page is loaded again and when it came before the page listened, and
# window main following a text that wraps to two lines and back (scripts/e2e-branding.sh). Each once on the normal build, once on the
# sanitizer build, where a memory or undefined-behaviour fault ends corvane-ui and fails
# the checks, and a leak found when it ends on SIGTERM fails them too.
# Each run is bounded: timeout ends every process it started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for check in e2e-tray e2e-window e2e-display-scale e2e-held-width e2e-branding; do
  for build in build build-asan; do
    status=0
    timeout --kill-after=10 180 "$root/scripts/$check.sh" "$build" || status=$?
    if ((status == 124)); then echo "50-e2e-tray: $check on $build timed out after 180 s" >&2; fi
    ((status == 0)) || exit "$status"
  done
done
