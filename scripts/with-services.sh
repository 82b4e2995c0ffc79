#!/usr/bin/env bash
# scripts/with-services.sh COMMAND...: runs COMMAND with a private X server
# (with a window manager), a private PulseAudio server and a private session
# bus holding an unlocked keyring, then stops them all. The screen is
# QUILLET_SCREEN (WIDTHxHEIGHT) large, 1280x800 unless set.
# Sets DISPLAY, PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS and QUILLET_SERVICES_DIR.
# Runs may nest (a test given servers of its own inside a run that has some):
# each run's servers are its own. Each server is waited for up to a minute, so
# a busy machine starts them late rather than not at all.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run=$(mktemp -d "${TMPDIR:-/tmp}/quillet-services.XXXXXX")
pids=()
cleanup() {
  [[ -n "${PULSE_SERVER:-}" ]] && pactl exit >/dev/null 2>&1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
until_ready() {
  local tries=$(($1 * 20)); shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "with-services.sh: not ready: $*" >&2
  return 1
}

# X server and window manager
exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 "${QUILLET_SCREEN:-1280x800}x24" -nolisten tcp >"$run/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
until_ready 60 test -s "$run/display" || exit 1
export DISPLAY=":$(head -n1 "$run/display")"
# The window manager is up once it names itself on the root window; one that
# ends before that is started again.
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
for attempt in 1 2 3; do
  openbox --sm-disable >>"$run/openbox.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  for _ in $(seq 400); do wm_up && break 2; kill -0 "$wm" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$wm" 2>/dev/null && until_ready 40 wm_up && break
  echo "with-services.sh: the window manager did not come up (attempt $attempt):" >&2
  tail -n 5 "$run/openbox.log" >&2
  kill "$wm" 2>/dev/null
  [[ $attempt == 3 ]] && exit 1
done

# Sound server
mkdir -p "$run/pulse"
sed "s|@DIR@|$run/pulse|g" "$root/scripts/pulse-test.pa" >"$run/pulse/default.pa"
export XDG_RUNTIME_DIR="$run/pulse" PULSE_RUNTIME_PATH="$run/pulse" PULSE_STATE_PATH="$run/pulse"
# The sound server would claim its name on whatever session bus it finds (an
# enclosing run's, or one it starts itself through X): it gets none.
DBUS_SESSION_BUS_ADDRESS=disabled: pulseaudio -n -F "$run/pulse/default.pa" --daemonize=no --exit-idle-time=-1 \
  --disallow-exit=no --use-pid-file=no >"$run/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$run/pulse/pulse-native"
until_ready 60 pactl info || exit 1
export QUILLET_SERVICES_DIR="$run"

# Session bus with an unlocked keyring, then the command. The keyring daemon
# keeps its files under its own data directory: in the user's one, every run
# on the machine would share (and watch) the same keyring file, so a token one
# run's tests store would show up in another's.
mkdir -p "$run/data"
dbus-run-session -- bash -c '
  printf quillet-tests | XDG_DATA_HOME="$QUILLET_SERVICES_DIR/data" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"
  status=$?
  # Stop the keyring daemon of this bus only (other runs may have their own).
  for pid in $(pgrep -x gnome-keyring-d); do
    if tr "\0" "\n" <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      kill "$pid" 2>/dev/null
    fi
  done
  exit $status' bash "$@" </dev/null
