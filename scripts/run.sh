#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs corvane-ui.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh
scripts/build.sh
build/bin/corvane-ui --version
build/bin/corvane-ui
