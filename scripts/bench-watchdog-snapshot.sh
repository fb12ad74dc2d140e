#!/usr/bin/env bash
# Times the watchdog's process snapshot with 2,000 extra processes running,
# beside `pgrep -x` over the same /proc in the same run. Goal: a median under
# 5 ms and no slower than pgrep.
#   scripts/bench-watchdog-snapshot.sh [extra processes, default 2000] [rounds, default 200]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
extra="${1:-2000}"
rounds="${2:-200}"

cmake --preset default >/dev/null
cmake --build --preset default -j4 --target watchdog_snapshot_bench >/dev/null

sleepers=()
stop_sleepers() {
  ((${#sleepers[@]})) && kill "${sleepers[@]}" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop_sleepers EXIT

for ((i = 0; i < extra; i++)); do
  sleep 600 &
  sleepers+=($!)
done
echo "processes in /proc: $(find /proc -maxdepth 1 -name '[0-9]*' | wc -l) (${extra} sleepers added), ${rounds} rounds"

# corvane-ui: the tray's name, which no process here has; sleep: 2,000 matches.
build/bin/watchdog_snapshot_bench "$rounds" corvane-ui sleep
