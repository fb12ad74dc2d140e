#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs corvane-ui against
# the test agent, which sends one sample reminder (a restart, pending, with a
# deadline ahead). With a display it runs until corvane-ui ends. Without one
# it runs under Xvfb with a tray, saves a screenshot to artifacts/run.png once
# window main shows, and stops.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh
scripts/build.sh
build/bin/corvane-ui --version

work="$(mktemp -d)"
agent_pid=""
cleanup() {
  exec 3>&- || true
  if [[ -n "$agent_pid" ]]; then kill "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The agent stops at the end of its input: the open descriptor 3 keeps it going.
mkfifo "$work/agent-input"
build/bin/test-agent --socket "$work/agent.sock" --sample <"$work/agent-input" >"$work/agent-output" &
agent_pid=$!
exec 3>"$work/agent-input"
for _ in $(seq 100); do grep -qx ready "$work/agent-output" 2>/dev/null && break; sleep 0.05; done
grep -qx ready "$work/agent-output" || { echo "the test agent did not start" >&2; exit 1; }
export TESSARY_PIPE="$work/agent.sock"

if [[ -n "${DISPLAY:-}" ]]; then
  build/bin/corvane-ui
  exit
fi

mkdir -p artifacts
export NO_AT_BRIDGE=1
scripts/with-display.sh bash -c '
  set -euo pipefail
  build/bin/corvane-ui &
  ui=$!
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^tessary$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1  # the page paints its view after the window shows
  import -window root artifacts/run.png
  kill "$ui"
  wait "$ui" || true
'
echo "screenshot: artifacts/run.png"
