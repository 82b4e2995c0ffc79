#!/usr/bin/env bash
# bench/decode/run.sh BUILD_DIR: decoding cost of a long transcript and a full
# library page against Qt's JSON parser alone; the ratios are the last line.
set -euo pipefail
build=${1:?build directory}
exe="$build/bench/decode/bench_decode"
[[ -x "$exe" ]] || cmake --build "$build" --target bench_decode -j3
"$exe" --benchmark_min_time=0.5
