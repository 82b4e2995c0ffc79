#!/usr/bin/env bash
# bench/startup/run.sh BUILD_DIR: time to first frame and idle memory of the
# application under a private X server, against the local demo service,
# compared with a bare QML window in the same run. Last line:
#   startup: first_frame_ms=T idle_rss_mib=M ratio_vs_bare_qml=R
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${QUILLET_STARTUP_RUNS:-5}

if [[ -z "${QUILLET_SERVICES_DIR:-}" ]]; then
  cmake --build "$build" -j3 --target quillet quillet-bare-qml quillet-devservice >/dev/null || exit 1
  exec "$root/scripts/with-services.sh" "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-startup.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The demo service on the port the build talks to (when it talks to loopback).
url=$(sed -n 's/^QUILLET_SERVICE_URL:STRING=//p' "$build/CMakeCache.txt")
port=$(sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' <<<"$url")
if [[ -n "$port" ]]; then
  "$build/tools/devservice/quillet-devservice" --port "$port" >"$work/demo.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
fi

export XDG_CONFIG_HOME=$work/config QUILLET_REPORT_FIRST_FRAME=1
mkdir -p "$XDG_CONFIG_HOME"

# One start: sets $elapsed to the milliseconds to the first frame and $started to the pid.
start_one() { # binary log
  local t0 line=""
  t0=$(date +%s%3N)
  "$1" >"$2" 2>/dev/null &
  started=$!
  pids+=("$started")
  for _ in $(seq 400); do
    line=$(grep -m1 '^first-frame-epoch-ms=' "$2" 2>/dev/null) && break
    sleep 0.025
  done
  [[ -n "${line:-}" ]] || { echo "no first frame from $1" >&2; return 1; }
  elapsed=$(( ${line#first-frame-epoch-ms=} - t0 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

app_times=() bare_times=()
for i in $(seq "$runs"); do
  start_one "$build/bench/startup/quillet-bare-qml" "$work/bare-$i.log" || exit 1
  bare_times+=("$elapsed"); kill "$started"; wait "$started" 2>/dev/null
  start_one "$build/Quillet/quillet" "$work/app-$i.log" || exit 1
  app_times+=("$elapsed")
  if (( i == runs )); then
    sleep "${QUILLET_STARTUP_SETTLE:-3}"
    rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$started/status")
  fi
  kill "$started"; wait "$started" 2>/dev/null
done

app_ms=$(printf '%s\n' "${app_times[@]}" | median)
bare_ms=$(printf '%s\n' "${bare_times[@]}" | median)
echo "app first frame (ms): ${app_times[*]}"
echo "bare QML first frame (ms): ${bare_times[*]}"
awk -v t="$app_ms" -v b="$bare_ms" -v r="$rss_kib" 'BEGIN {
  printf "startup: first_frame_ms=%d idle_rss_mib=%.1f ratio_vs_bare_qml=%.2f\n", t, r / 1024, (b > 0 ? t / b : 0) }'
