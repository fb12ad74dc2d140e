#!/usr/bin/env bash
# Builds the agent.v1 decoder's fuzz target with clang (libFuzzer, address and
# undefined-behaviour sanitizers) in its own build folder and runs it for about
# a minute from the seed corpus. A crash, hang, leak or sanitizer report fails
# the step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build-fuzz"
seeds="$root/tests/connection/codec/corpus"
seconds="${FUZZ_SECONDS:-60}"

# This build makes the fuzz target alone, so it needs no web build to embed.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_EMBED_HOST_TEST_PAGE=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target codec_decoder_fuzzer -j 4

# New inputs go to a scratch corpus so the repository's seeds stay as they are.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bin/codec_decoder_fuzzer" "$work/corpus" "$seeds" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$work/" -print_final_stats=1
