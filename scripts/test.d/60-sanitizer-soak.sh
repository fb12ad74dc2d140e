#!/usr/bin/env bash
# Two minutes of the sanitizer build of corvane-ui against a busy test agent
# (scripts/soak-sanitizer.sh): any ASan, UBSan or LSan report, or corvane-ui ending,
# fails the step. Bounded: timeout ends every process it started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
status=0
timeout --kill-after=10 300 "$root/scripts/soak-sanitizer.sh" build-asan 120 || status=$?
if ((status == 124)); then echo "60-sanitizer-soak: timed out after 300 s" >&2; fi
exit "$status"
