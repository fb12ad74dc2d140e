#!/usr/bin/env bash
# Web UI: the Vitest suite, then the browser tests on the built page (ui/dist, made by
# scripts/build.sh) in Debian's Chromium. Expects scripts/setup.sh to have run npm ci.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/ui"

if [[ ! -f dist/index.html ]]; then
  echo "30-ui: ui/dist is missing; run scripts/build.sh first" >&2
  exit 1
fi

status=0
echo "--- vue-tsc (types)"
npm run typecheck --silent || status=1
echo "--- vitest (page logic)"
npm test --silent -- --reporter=default || status=1
echo "--- vitest + chromium (built page)"
npm run test:e2e --silent -- --reporter=default || status=1
exit "$status"
