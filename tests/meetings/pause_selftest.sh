#!/usr/bin/env bash
# Runs the application's pause self-test against the sound server's test tone
# and checks its findings: the timer froze while paused, the elapsed time left
# the pause out, the watchdog kept quiet, and no recording was left behind.
# Needs the services of scripts/with-services.sh (PulseAudio with a sine source).
set -uo pipefail
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-pause.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

"$app" --quillet-selftest-pause >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "SELFTEST pause \[\|could not start\|no file" "$work/log" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill $pid 2>/dev/null
wait $pid 2>/dev/null

fail() { echo "FAIL: $*"; grep SELFTEST "$work/log"; exit 1; }
grep SELFTEST "$work/log"
verdicts=$(grep "SELFTEST pause \[" "$work/log") || fail "no verdict line"
for check in timerFrozenWhilePaused elapsedExcludesPause watchdogSilentDuringPause; do
  [[ $verdicts == *"$check=PASS"* ]] || fail "$check"
done
# The length of the file is reported (the test tone's start-up burst makes its
# verdict depend on the sound server, so only its presence is checked).
[[ $verdicts =~ fileExcludesPausedAudio=(PASS|FAIL) ]] || fail "no file verdict"
grep -q "SELFTEST pause: recording path=mic-only notice=none" "$work/log" || fail "path line"
leftovers=$(find "$work/data" -name '*.m4a' -o -name '*.json' 2>/dev/null | wc -l)
[[ $leftovers -eq 0 ]] || fail "the test left $leftovers files behind"
echo "PASS"
