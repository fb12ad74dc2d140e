#!/usr/bin/env bash
# Builds the web UI, then the native programs with one CMake preset: corvane-ui
# embeds ui/dist, so the configure step needs it.
# Usage: scripts/build.sh [preset]   (default: "default"; "ci" and "asan" are the CI builds)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

cd "$root/ui"
if [[ ! -d node_modules ]]; then npm ci --no-audit --no-fund; fi
npm run build --silent

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
