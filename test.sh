#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# With --sanitize first: builds into build-asan with the address and
# undefined-behaviour sanitizers (leak checks on) and runs the tests there.
set -euo pipefail
cd "$(dirname "$0")"
build=build
configure=()
if [[ "${1:-}" == --sanitize ]]; then
  shift
  build=build-asan
  configure=(-DQUILLET_SANITIZE=ON -DQUILLET_BUILD_BENCH=OFF)
  # Full stacks for leaks (Qt is built without frame pointers), so the
  # suppressions of library leaks match by function name.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
scripts/install-deps.sh
scripts/build.sh "$build" "${configure[@]}"
jobs=$(nproc)
scripts/with-services.sh ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
