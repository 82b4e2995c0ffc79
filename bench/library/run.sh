#!/usr/bin/env bash
# bench/library/run.sh BUILD_DIR: times grouping 10,000 recordings into dated
# sections and applying them to the list model, and applying a 100-item search
# answer to a model of 10,000 rows. Last line: library: group_ms=G apply_ms=A
set -euo pipefail
build=${1:?build directory}
QT_QPA_PLATFORM=offscreen TZ=Europe/Berlin LANG=en_US.UTF-8 "$build/bench/library/bench_library" \
  --benchmark_min_time=0.2
