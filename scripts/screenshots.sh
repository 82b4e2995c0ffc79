#!/usr/bin/env bash
# scripts/screenshots.sh [BUILD_DIR]: builds the app against the local demo
# service, starts both under a private X server and saves a screenshot of each
# screen it can reach, in light and dark, into shots/ (not committed).
#   splash       the session restore waiting on a service that does not answer
#   welcome      no stored session
#   main-*       signed in (a demo token in the keyring), one per sidebar section,
#                and the recording banner
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-shots}
port=${QUILLET_SHOTS_PORT:-47811}
out=$root/shots
mkdir -p "$out"

if [[ -z "${QUILLET_SHOTS_INNER:-}" ]]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DQUILLET_SERVICE_URL="http://127.0.0.1:$port/api" -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF >/dev/null || exit 1
  cmake --build "$build" -j3 --target quillet quillet-devservice >/dev/null || exit 1
  QUILLET_SHOTS_INNER=1 exec "$root/scripts/with-services.sh" "$0" "$build"
fi

# ---- inside the private X server, session bus and keyring ----
app=$build/Quillet/quillet
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-shots.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [[ -n "${QUILLET_SHOTS_KEEP_LOGS:-}" ]] && cp "$work"/*.log "$QUILLET_SHOTS_KEEP_LOGS"/ 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

start_demo() {
  "$build/tools/devservice/quillet-devservice" --port "$port" >"$work/demo.log" 2>&1 &
  demo=$!
  pids+=("$demo")
  wait_port || { echo "demo service did not start" >&2; exit 1; }
}

stop_pid() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# A service that accepts connections and never answers: the splash stays.
start_silent() {
  python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16)
conns = []
while True:
    c, _ = s.accept(); conns.append(c)
' "$port" &
  silent=$!
  pids+=("$silent")
  wait_port
}

demo_token() {
  curl -s -X POST -H 'Content-Type: application/json' \
    -d '{"email":"demo@quillet.app","password":"demo-password"}' \
    "http://127.0.0.1:$port/api/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])'
}

# The token item as the keyring store keeps it (service and account names).
store_token() {
  printf '%s' "$1" | secret-tool store --label="Quillet" user access_token server com.quillet.macos.auth type plaintext
}
clear_token() {
  secret-tool clear user access_token server com.quillet.macos.auth type plaintext 2>/dev/null
}

launch() { # scheme [app arguments...]
  export XDG_CONFIG_HOME=$work/config-$1
  mkdir -p "$XDG_CONFIG_HOME/Quillet"
  printf '[General]\nquillet.appearance=%s\n' "$1" >"$XDG_CONFIG_HOME/Quillet/Quillet.conf"
  "$app" "${@:2}" >"$work/app-$1.log" 2>&1 &
  appPid=$!
  pids+=("$appPid")
  xdotool search --sync --onlyvisible --name '^Quillet' >/dev/null 2>&1
  win=$(xdotool search --onlyvisible --name '^Quillet' | head -n1)
  xdotool windowsize "$win" 1240 800 windowmove "$win" 0 0
  sleep 1.5
}

shot() { # name
  import -window root -crop 1240x800+0+0 "$out/$1.png"
  echo "saved shots/$1.png"
}

click() { xdotool mousemove "$1" "$2" click 1; sleep 0.7; }

for scheme in light dark; do
  clear_token
  # Splash: a stored session and a service that never answers.
  start_silent
  store_token "stalled-session"
  launch "$scheme"; shot "splash-$scheme"; stop_pid "$appPid"; stop_pid "$silent"

  start_demo
  clear_token
  launch "$scheme"; shot "welcome-$scheme"; stop_pid "$appPid"

  store_token "$(demo_token)"
  launch "$scheme"; shot "main-library-$scheme"
  # The first recording of the list ("Weekly product sync"), opened.
  click 380 446; sleep 1.5; shot "main-recording-$scheme"
  click 380 446
  # Sidebar rows, top to bottom, as laid out at 1240x800 (see Sidebar.qml).
  y=${QUILLET_SHOTS_FIRST_ROW_Y:-146}
  for section in library live ask templates messages team settings; do
    click 80 "$y"; shot "main-$section-$scheme"
    y=$((y + 34))
  done
  stop_pid "$appPid"
  # The recording banner, shown by its demonstration flag.
  launch "$scheme" --quillet-demo-recording-banner; shot "main-banner-$scheme"
  stop_pid "$appPid"; stop_pid "$demo"
done
