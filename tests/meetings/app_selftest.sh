#!/usr/bin/env bash
# app_selftest.sh pause|quit APP: runs one of the application's self-tests
# through its launch flag and checks what it reports and leaves behind.
#   pause  against the sound server's test tone: the timer froze while paused,
#          the elapsed time and the file left the pause out, the watchdog kept
#          quiet, and no recording was left behind.
#   quit   quitting mid-recording keeps the audio and its upload record.
#   clicks synthesized clicks reach ordinary windows, the recording window's
#          pause button and both buttons of the prompt (on the X server).
# Needs the services of scripts/with-services.sh (PulseAudio with a sine source).
set -uo pipefail
mode=$1
app=$2
bus_config=$(dirname "$0")/selftest-bus.conf
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-selftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
recordings=$work/data/Quillet/Recordings
# A session bus of its own: another instance running on the shared bus would
# otherwise take our launch arguments and this one would exit at once.
# start ARGS: runs the application in the background; stop ends it.
start() {
  dbus-run-session --config-file="$bus_config" -- bash -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$app" "$@" >"$work/log" 2>&1 &
  session=$!
}
running() { kill -0 $session 2>/dev/null; }
stop() {
  [[ -s $work/pid ]] && kill "$(cat "$work/pid")" 2>/dev/null
  wait $session 2>/dev/null
}
fail() { echo "FAIL: $*"; cat "$work/log"; exit 1; }

case $mode in
pause)
  start --quillet-selftest-pause
  for _ in $(seq 300); do
    grep -q "SELFTEST pause \[\|could not start\|no file" "$work/log" && break
    running || break
    sleep 0.1
  done
  stop
  verdicts=$(grep "SELFTEST pause \[" "$work/log") || fail "no verdict line"
  for check in timerFrozenWhilePaused elapsedExcludesPause fileExcludesPausedAudio watchdogSilentDuringPause; do
    [[ $verdicts == *"$check=PASS"* ]] || fail "$check"
  done
  grep -q "SELFTEST pause: recording path=mic-only notice=none" "$work/log" || fail "path line"
  leftovers=$(find "$work/data" -name '*.m4a' -o -name '*.json' 2>/dev/null | wc -l)
  [[ $leftovers -eq 0 ]] || fail "the test left $leftovers files behind"
  ;;
quit)
  timeout 60 dbus-run-session --config-file="$bus_config" -- "$app" --quillet-selftest-quit-during-recording >"$work/log" 2>&1 || fail "did not quit by itself"
  grep -q "SELFTEST quit: terminating mid-recording" "$work/log" || fail "no terminating line"
  audio=$(find "$recordings" -name '*.m4a' 2>/dev/null)
  [[ $(echo "$audio" | grep -c .) -eq 1 ]] || fail "expected one kept recording, found: $audio"
  [[ -s ${audio%.m4a}.json ]] || fail "no upload record beside $audio"
  ;;
clicks)
  QT_QPA_PLATFORM=xcb start --quillet-selftest-hud-clicks
  for _ in $(seq 1800); do
    grep -q "SELFTEST prompt buttons:" "$work/log" && break
    running || break
    sleep 0.1
  done
  stop
  for line in "control \\[titled\\]: PASS" "control \\[borderless\\]: PASS" \
      "control \\[borderless\\+nonactivating\\]: PASS" "pause button: before=false after=true → PASS" \
      "prompt buttons: record=PASS notNow=PASS" "sweep x=[0-9]+: TOGGLED"; do
    grep -Eq "SELFTEST $line" "$work/log" || fail "missing: $line"
  done
  ;;
*) fail "unknown self-test $mode" ;;
esac
grep SELFTEST "$work/log"
echo PASS
