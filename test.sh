#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Then smoke-runs the libFuzzer targets in tests/fuzz.
# With --sanitize first: builds into build-asan with the address and
# undefined-behaviour sanitizers and runs the tests there. Leak checks are
# off: the application process leaks from a library it unloads, which no
# suppression can name. `ASAN_OPTIONS=detect_leaks=1 ./test.sh --sanitize
# -E test_app_process` checks the test programs for leaks.
set -euo pipefail
cd "$(dirname "$0")"
build=build
configure=()
if [[ "${1:-}" == --sanitize ]]; then
  shift
  build=build-asan
  configure=(-DQUILLET_SANITIZE=ON -DQUILLET_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
scripts/install-deps.sh
scripts/build.sh "$build" "${configure[@]}"
jobs=$(nproc)
scripts/with-services.sh ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
# The decoders of outside data under libFuzzer, a few seconds each over their
# seed corpus (tests/fuzz/build.sh runs them longer by hand).
QUILLET_FUZZ_JOBS=$jobs tests/fuzz/build.sh --smoke 3
