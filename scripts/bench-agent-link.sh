#!/usr/bin/env bash
# Soak benchmark of the agent link against the test agent: 1 s health checks
# and a notification list every 100 ms. Prints CPU time, resident memory over
# the run and notification latency. Usage: scripts/bench-agent-link.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j4 --target bench-agent-link >/dev/null
exec build/bin/bench-agent-link --seconds "${1:-60}"
