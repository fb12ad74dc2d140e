#!/usr/bin/env bash
# The test agent as a process: it listens, says "ready", takes its commands
# on standard input and stops at "quit".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
agent="$root/build/bin/test-agent"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT

coproc AGENT { "$agent" --socket "$folder/tessary.sock" --sample 2>&1; }
read -r -t 10 first <&"${AGENT[0]}" || { echo "test-agent: no output"; exit 1; }
[[ "$first" == ready ]] || { echo "test-agent: expected ready, got: $first"; exit 1; }
[[ -S "$folder/tessary.sock" ]] || { echo "test-agent: no socket"; exit 1; }
printf 'sample\nbranding Managed by IT\nhealth 9.9.9 1\nend-streams\nquit\n' >&"${AGENT[1]}"
pid=$AGENT_PID
wait "$pid"
[[ ! -e "$folder/tessary.sock" ]] || { echo "test-agent: socket left behind"; exit 1; }
echo "test-agent: 1 passed, 0 failed"
