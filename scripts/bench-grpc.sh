#!/usr/bin/env bash
# Builds and runs bench-grpc: our gRPC client against grpc++'s, each against
# the same test agent in a process of its own, for HealthCheck round trips and
# streams of small, 64 KiB, 1 MiB and 4 MiB items. A ratio at or below 1.0
# means our client is at least as fast.
#
# Usage: scripts/bench-grpc.sh [--cpus LIST] [--rounds N]
#   --cpus LIST  pins the benchmark, both clients and the agent to these CPUs
#                (taskset), so that on a shared machine neither side gets more
#                CPUs than the other.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
pin=()
args=()
while (($#)); do
  case "$1" in
    --cpus) pin=(taskset -c "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cmake --preset default >/dev/null
cmake --build --preset default -j4 --target bench-grpc test-agent
exec "${pin[@]}" build/bin/bench-grpc "${args[@]}"
