#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [extra cmake arguments...]: configure (once) and build.
# With QUILLET_BUILD_TARGETS set (names separated by spaces) only those are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}; shift
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f "$build/CMakeCache.txt" || $# -gt 0 ]]; then
  cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" "$@"
fi
targets=()
for t in ${QUILLET_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
