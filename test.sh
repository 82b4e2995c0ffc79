#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
# Then smoke-runs the libFuzzer targets in tests/fuzz.
# With --sanitize first: builds into build-asan with the address and
# undefined-behaviour sanitizers and runs the tests there. Leak checks are
# off: the application process leaks from a library it unloads, which no
# suppression can name. `ASAN_OPTIONS=detect_leaks=1 ./test.sh --sanitize
# -E test_app_process` checks the test programs for leaks.
# With --tsan first: builds the suite whose audio thread hands blocks to the
# live backup while the interface thread swaps that backup into build-tsan
# with the thread sanitizer, and runs it there (nothing else runs). Qt itself
# is not built with the sanitizer, so suites that pass data through Qt's own
# threads (sockets, futures) would report its hand-overs as races.
set -euo pipefail
cd "$(dirname "$0")"
if [[ "${1:-}" == --tsan ]]; then
  shift
  scripts/install-deps.sh
  tsan_suites=(test_live_pipe)
  QUILLET_BUILD_TARGETS="${tsan_suites[*]}" scripts/build.sh build-tsan \
    -DQUILLET_TSAN=ON -DQUILLET_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-g1
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt}
  regex="^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
  exec scripts/with-services.sh ctest --test-dir build-tsan -R "$regex" --output-on-failure "$@"
fi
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
# The decoders of outside data under libFuzzer, a few seconds each over their
# seed corpus (tests/fuzz/build.sh runs them longer by hand). They run first,
# so the test runner's summary is the last thing printed.
QUILLET_FUZZ_JOBS=$jobs tests/fuzz/build.sh --smoke 3
scripts/with-services.sh ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"
