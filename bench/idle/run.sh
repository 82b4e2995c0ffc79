#!/usr/bin/env bash
# bench/idle/run.sh BUILD_DIR: the share of one core the application uses over
# ten seconds while nothing changes on screen but what must move: the library
# with processing pills, the live screen while recording, Settings; against a
# bare QML window with one Qt busy indicator in the same run. Needs a build
# that talks to the demo service on loopback. Last line:
#   idle: library_cpu_pct=A recording_cpu_pct=B settings_cpu_pct=C bare_spinner_cpu_pct=D
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
source "$here/../lib.sh"
bench_enter "$build" "$0" quillet quillet-bare-qml quillet-devservice
seconds=${QUILLET_IDLE_SECONDS:-10}
settle=${QUILLET_IDLE_SETTLE:-3}

bench_begin_signed_in "$build" idle || exit 1

measure() { # label
  bench_park_pointer
  sleep "$settle"
  local pct
  pct=$(bench_cpu_pct "$bench_app" "$seconds")
  echo "$1: $pct % of one core" >&2
  printf '%s' "$pct"
}

# The bare baseline first, alone on the display.
bench_launch "$bench_work/bare.log" '^Bare$' "$build/bench/startup/quillet-bare-qml" --busy-indicator || exit 1
bare=$(measure "bare window with a busy indicator")
bench_stop "$bench_app"

bench_launch "$bench_work/app.log" '^Quillet' "$build/Quillet/quillet" || exit 1
# Signed in, the library lists the demo recordings, two of them still processing.
sleep 2
library=$(measure "library")

# Sidebar rows, top to bottom, as laid out at 1240x800 (see Sidebar.qml).
row_y() { # index in library live ask templates messages team settings
  echo $((${QUILLET_BENCH_FIRST_ROW_Y:-162} + 34 * $1))
}
bench_click 80 "$(row_y 6)"
settings=$(measure "settings")

bench_click 80 "$(row_y 1)"
# "Start Live Recording", under the setup column of the live screen.
bench_click "${QUILLET_BENCH_START_X:-740}" "${QUILLET_BENCH_START_Y:-418}" 2
recording=$(measure "live screen, recording")
bench_stop "$bench_app"

echo "idle: library_cpu_pct=$library recording_cpu_pct=$recording settings_cpu_pct=$settings bare_spinner_cpu_pct=$bare"
