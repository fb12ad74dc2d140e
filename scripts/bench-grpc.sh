#!/usr/bin/env bash
# Builds and runs bench-grpc: our gRPC client against grpc++'s on the same
# test agent, HealthCheck round trips and 10,000 stream items. A ratio at or
# below 1.0 means our client is at least as fast.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j4 --target bench-grpc
exec build/bin/bench-grpc "$@"
