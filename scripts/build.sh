#!/usr/bin/env bash
# Builds the web UI (when present) and the native programs with one CMake preset.
# Usage: scripts/build.sh [preset]   (default: "default"; "ci" and "asan" are the CI builds)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

if [[ -f "$root/ui/package.json" ]]; then
  (cd "$root/ui" && npm run build --silent)
fi

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
