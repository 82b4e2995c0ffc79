#!/usr/bin/env bash
# bench/live/run.sh BUILD_DIR: taking in one "segments" message of 100,000
# segments, into an empty live transcript and over a transcript of as many,
# against Qt's JSON parser alone on the same bytes; and a 30-minute session's
# messages taken in by the live screen's rows against a bare list. The ratios
# are the last line.
set -euo pipefail
build=${1:?build directory}
exe="$build/bench/live/bench_live_segments"
[[ -x "$exe" ]] || cmake --build "$build" --target bench_live_segments -j3
"$exe" --benchmark_min_time=0.5
