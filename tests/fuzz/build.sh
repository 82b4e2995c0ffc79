#!/usr/bin/env bash
# Builds the libFuzzer target into tests/fuzz/build (or $1) and, with --smoke,
# runs each decoder for a few seconds over its seed corpus.
#
#   tests/fuzz/build.sh                  # build only
#   tests/fuzz/build.sh --smoke [secs]   # build, then run every decoder (default 3 s each)
#   QUILLET_FUZZ_DECODER=records tests/fuzz/build/fuzz_decoders tests/fuzz/corpus/records -max_total_time=600
#
# Fails, never skips, when clang or libFuzzer is missing: a fuzz run that
# silently does nothing would look like a pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QUILLET_FUZZ_BUILD:-$here/build}
smoke=0
seconds=3
if [[ "${1:-}" == --smoke ]]; then
  smoke=1
  seconds=${2:-3}
fi

clangxx=$(command -v clang++ || true)
if [[ -z "$clangxx" ]]; then
  echo "fuzz: clang++ is not installed (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! "$clangxx" -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
  echo "fuzz: clang++ cannot link libFuzzer (Debian package libclang-rt-14-dev):" >&2
  cat "$probe/err" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clangxx" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${QUILLET_FUZZ_JOBS:-2}"

if ((smoke)); then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  work=$(mktemp -d)
  trap 'rm -rf "$probe" "$work"' EXIT
  for corpus in "$here"/corpus/*/; do
    name=$(basename "$corpus")
    # New inputs go to a scratch copy; the committed seeds stay as they are.
    mkdir -p "$work/$name"
    echo "fuzz: $name for ${seconds}s"
    QUILLET_FUZZ_DECODER=$name "$build/fuzz_decoders" "$work/$name" "$corpus" \
      -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name-" -print_final_stats=0 2>"$work/$name.log" || {
      echo "fuzz: $name failed" >&2
      tail -n 60 "$work/$name.log" >&2
      for crash in "$work/$name"-*; do
        [[ -e "$crash" ]] && cp "$crash" "$here/" && echo "fuzz: input kept as $here/$(basename "$crash")" >&2
      done
      exit 1
    }
    grep -E "^#[0-9]+ +DONE" "$work/$name.log" || tail -n 1 "$work/$name.log"
  done
fi
