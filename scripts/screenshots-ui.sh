#!/usr/bin/env bash
# Builds the web UI and saves a picture of each of its six views under artifacts/ui/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/ui"
npm run build --silent
node e2e/screenshots.mjs "$root/artifacts/ui"
