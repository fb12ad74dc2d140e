#!/usr/bin/env bash
# Shows window main with the host's test page under a display (Xvfb and a tray
# when DISPLAY is unset) and saves a screenshot of the whole screen.
# Usage: scripts/screenshot-host.sh [output.png] [--ui]   (default: artifacts/host.png)
# With --ui it shows corvane-ui's embedded page (in demo mode) instead of the test page.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$root/artifacts/host.png}"
page="${2:-}"
mkdir -p "$(dirname "$output")"

cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target host_preview | tail -n 5

export NO_AT_BRIDGE=1
scripts/with-display.sh bash -c '
  set -euo pipefail
  build/bin/host_preview 6 $2 &
  preview=$!
  sleep 3
  import -window root "$1"
  wait "$preview"
' screenshot "$output" "$page"
echo "screenshot: $output"
