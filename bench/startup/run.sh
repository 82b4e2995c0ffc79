#!/usr/bin/env bash
# bench/startup/run.sh BUILD_DIR: time to first frame and memory of the
# application under a private X server, signed in to the local demo service,
# compared with a bare QML window in the same run. Memory is taken idle on the
# library, again after every section and three recordings were opened (back
# on the library), and again after five sign-out and sign-in rounds. Needs a
# build that talks to the demo service on loopback. Last line:
#   startup: first_frame_ms=T idle_rss_mib=M visited_rss_mib=V relogin_rss_mib=L ratio_vs_bare_qml=R
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
source "$here/../lib.sh"
bench_enter "$build" "$0" quillet quillet-bare-qml quillet-devservice
runs=${QUILLET_STARTUP_RUNS:-5}
settle=${QUILLET_STARTUP_SETTLE:-3}

bench_begin_signed_in "$build" startup || exit 1
export QUILLET_REPORT_FIRST_FRAME=1

# One start: sets $elapsed to the milliseconds to the first frame and $started to the pid.
start_one() { # binary log
  local t0 line=""
  t0=$(date +%s%3N)
  "$1" >"$2" 2>/dev/null &
  started=$!
  bench_pids+=("$started")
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
  start_one "$build/bench/startup/quillet-bare-qml" "$bench_work/bare-$i.log" || exit 1
  bare_times+=("$elapsed"); bench_stop "$started"
  start_one "$build/Quillet/quillet" "$bench_work/app-$i.log" || exit 1
  app_times+=("$elapsed"); bench_stop "$started"
done

# The memory runs: one more start, its window placed for the clicks below.
bench_launch "$bench_work/app.log" '^Quillet' "$build/Quillet/quillet" || exit 1
settled_rss() { bench_park_pointer; sleep "$settle"; bench_rss_mib "$bench_app"; }
idle=$(settled_rss)
idle_parts=$(bench_rss_parts "$bench_app")

# Sidebar rows, top to bottom, as laid out at 1240x800 (see Sidebar.qml), and
# the first rows of the library's list.
row_y() { echo $((${QUILLET_BENCH_FIRST_ROW_Y:-162} + 34 * $1)); }
library_row_y=(447 525 603)
for section in 1 2 3 4 5 6 0; do # live ask templates messages team settings library
  bench_click 80 "$(row_y "$section")" 1
done
for y in "${library_row_y[@]}"; do
  bench_click 410 "$y" 1.5
done
bench_click 80 "$(row_y 0)"
visited=$(settled_rss)

for _ in 1 2 3 4 5; do
  bench_click 80 "$(row_y 6)" 1
  bench_click 450 226 2                # Settings: "Sign out"
  bench_click 620 737 1                # welcome: "I already have an account"
  bench_click 620 364 0.3              # the e-mail field, which keeps the last one
  xdotool key ctrl+a type --delay 5 "$bench_email"
  bench_click 620 429 0.3              # the password field
  xdotool key ctrl+a type --delay 5 "$bench_password"
  xdotool key Return
  sleep 2.5
  bench_click 80 "$(row_y 0)" 1
done
relogin=$(settled_rss)
bench_stop "$bench_app"

app_ms=$(printf '%s\n' "${app_times[@]}" | median)
bare_ms=$(printf '%s\n' "${bare_times[@]}" | median)
echo "app first frame (ms): ${app_times[*]}"
echo "bare QML first frame (ms): ${bare_times[*]}"
echo "resident MiB: idle $idle, after visiting $visited, after signing in again $relogin"
echo "resident MiB idle, by kind: $idle_parts"
awk -v t="$app_ms" -v b="$bare_ms" -v m="$idle" -v v="$visited" -v l="$relogin" 'BEGIN {
  printf "startup: first_frame_ms=%d idle_rss_mib=%.1f visited_rss_mib=%.1f relogin_rss_mib=%.1f ratio_vs_bare_qml=%.2f\n",
    t, m, v, l, (b > 0 ? t / b : 0) }'
