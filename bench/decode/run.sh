#!/usr/bin/env bash
# bench/decode/run.sh BUILD_DIR: decoding cost of a long transcript and a full
# library page against Qt's JSON parser alone, taking turns QUILLET_DECODE_RUNS
# times (default 7); the medians of the ratios are the last line, their spread
# the line before it.
set -euo pipefail
build=${1:?build directory}
exe="$build/bench/decode/bench_decode"
[[ -x "$exe" ]] || cmake --build "$build" --target bench_decode -j3
"$exe" --benchmark_min_time=0.5
