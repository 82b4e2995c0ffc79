#!/usr/bin/env bash
# bench/encode/run.sh BUILD_DIR: one hour of generated 48 kHz stereo audio
# through the recorder's mix, resample and AAC path, against the ffmpeg command
# line encoding the same audio to AAC mono 44.1 kHz; the summary is the last line.
set -euo pipefail
build=${1:?build directory}
exe="$build/bench/encode/bench_encode"
[[ -x "$exe" ]] || cmake --build "$build" --target bench_encode -j3
"$exe" "${@:2}"
