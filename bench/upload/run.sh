#!/usr/bin/env bash
# bench/upload/run.sh BUILD_DIR: uploads a 1 GiB file to the fake service with
# the service client and with curl; the last line is the summary.
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/audio.m4a"
sync "$work/audio.m4a" # its dirty pages would otherwise slow whichever side runs first
# The client writes its multipart body beside the source, in the private folder.
TMPDIR="$work" QT_QPA_PLATFORM=offscreen "$build/bench/upload/bench_upload" "$work/audio.m4a"
