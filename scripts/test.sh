#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer build, and runs
# every test: ctest for both builds, then each step in scripts/test.d/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh
scripts/build.sh ci
scripts/build.sh asan

export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$root/scripts/ubsan.supp:print_stacktrace=1:halt_on_error=1"
export NO_AT_BRIDGE=1

failed=()
run_step() {
  local name="$1"; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

jobs="$(nproc)"
run_step "ctest (normal build)" scripts/with-display.sh ctest --preset ci -j "$jobs"
run_step "ctest (address + undefined sanitizers)" scripts/with-display.sh ctest --preset asan -j "$jobs"

for step in scripts/test.d/*.sh; do
  [[ -e "$step" ]] || continue
  run_step "$(basename "$step" .sh)" bash "$step"
done

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all test steps passed"
