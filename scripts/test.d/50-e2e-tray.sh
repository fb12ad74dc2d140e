#!/usr/bin/env bash
# corvane-ui end to end on its own X screen with a real tray host (scripts/e2e-tray.sh):
# the agent's reminder on screen above the tray icon, its acknowledgement, the progress
# view and the animated icon. Bounded as a whole: timeout ends every process it started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
status=0
timeout --kill-after=10 180 "$root/scripts/e2e-tray.sh" || status=$?
if ((status == 124)); then echo "50-e2e-tray: timed out after 180 s" >&2; fi
exit "$status"
