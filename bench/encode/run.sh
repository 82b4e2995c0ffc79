#!/usr/bin/env bash
# bench/encode/run.sh BUILD_DIR [SECONDS]: generated 48 kHz stereo audio
# through the recorder's mix, resample and AAC path, against the ffmpeg command
# line encoding the same audio to AAC mono 44.1 kHz; the two take turns
# QUILLET_ENCODE_RUNS times each (default 7) on SECONDS of audio each
# (QUILLET_ENCODE_SECONDS, default 1200). The last line gives the medians, the
# line before it their spread.
set -euo pipefail
build=${1:?build directory}
exe="$build/bench/encode/bench_encode"
[[ -x "$exe" ]] || cmake --build "$build" --target bench_encode -j3
"$exe" "${2:-${QUILLET_ENCODE_SECONDS:-1200}}" "${QUILLET_ENCODE_RUNS:-7}"
