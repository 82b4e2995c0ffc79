# Shared by the benchmarks that drive the real application: sourced by their
# run.sh, never run alone. They run inside scripts/with-services.sh (private X
# server with a window manager, sound server, session bus with a keyring), and
# need a build that talks to the demo service on loopback.

# bench_enter BUILD_DIR RUN_SH TARGETS...: builds the targets and re-runs RUN_SH
# under the private services, unless already there.
bench_enter() {
  local build=$1 script=$2
  shift 2
  if [[ -z "${QUILLET_SERVICES_DIR:-}" ]]; then
    cmake --build "$build" -j3 --target "$@" >/dev/null || exit 1
    QUILLET_SCREEN=${QUILLET_SCREEN:-$bench_screen} exec "$bench_root/scripts/with-services.sh" "$script" "$build"
  fi
}

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$bench_root/bench/screen.sh"
bench_pids=()
bench_cleanup() {
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [[ -n "${bench_work:-}" ]] && rm -rf "$bench_work"
}
trap bench_cleanup EXIT

# The port of the demo service the build talks to; empty when it talks elsewhere.
bench_demo_port() { # build
  local url
  url=$(sed -n 's/^QUILLET_SERVICE_URL:STRING=//p' "$1/CMakeCache.txt")
  sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' <<<"$url"
}

# Starts the demo service on $bench_port, with any further options of its
# own; fails when it does not answer.
bench_start_demo() { # build log [service options...]
  "$1/tools/devservice/quillet-devservice" --port "$bench_port" "${@:3}" >"$2" 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$bench_port") 2>/dev/null && return 0; sleep 0.05; done
  echo "the demo service did not start on port $bench_port" >&2
  return 1
}

# The demo account's credentials (the demo service prints the same).
bench_email=${QUILLET_DEMO_EMAIL:-demo@quillet.app}
bench_password=${QUILLET_DEMO_PASSWORD:-demo-password}

# Signs the app in before it starts: a demo session token in the keyring item
# the app reads.
bench_store_session() {
  local token
  token=$(curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"email\":\"$bench_email\",\"password\":\"$bench_password\"}" \
    "http://127.0.0.1:$bench_port/api/auth/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])') || return 1
  printf '%s' "$token" | secret-tool store --label="Quillet" user access_token server com.quillet.macos.auth type plaintext
}

# A fresh home for the app's settings, data and caches under $bench_work: a
# run neither sees nor leaves recordings, backups or search entries of another.
bench_private_home() {
  export XDG_CONFIG_HOME=$bench_work/config XDG_DATA_HOME=$bench_work/data XDG_CACHE_HOME=$bench_work/cache
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# The usual start of a benchmark of the app: its own work folder
# ($bench_work), the demo service, a session in the keyring and a private home.
# Fails when the build talks to another service.
bench_begin_signed_in() { # build name [demo service options...]
  bench_port=$(bench_demo_port "$1")
  if [[ -z "$bench_port" ]]; then
    echo "$1 does not talk to the demo service: configure it with" \
      "-DQUILLET_SERVICE_URL=http://127.0.0.1:PORT/api" >&2
    return 1
  fi
  bench_work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-$2.XXXXXX")
  bench_start_demo "$1" "$bench_work/demo.log" "${@:3}" || return 1
  bench_store_session || { echo "could not sign in to the demo service" >&2; return 1; }
  bench_private_home
}

# Starts the app (or any Qt window) and waits for its window, placed at the
# top left at 1240x800 so that clicks land where the layout puts things. Sets
# $bench_app to its pid. The window is asked for at that place and size from
# the start (Qt's -qwindowgeometry), on a screen where it fits with its title
# bar ($bench_screen): resized once shown, it would draw itself whole a second
# time, into a new buffer, which no user's launch does. The resize after it
# only makes sure.
bench_launch() { # log title-regex command...
  local log=$1 title=$2 win=""
  shift 2
  "$@" -qwindowgeometry 1240x800+0+0 >"$log" 2>&1 &
  bench_app=$!
  bench_pids+=("$bench_app")
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --pid "$bench_app" --name "$title" 2>/dev/null | head -n1)
    [[ -n "$win" ]] && break
    sleep 0.05
  done
  [[ -n "$win" ]] || { echo "no window from $*" >&2; return 1; }
  xdotool windowsize "$win" 1240 800 windowmove "$win" 0 0
}

bench_stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

bench_click() { # x y [settle seconds]
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-0.7}"
}

# The pointer parked where it hovers nothing, so that no hover state repaints.
bench_park_pointer() { xdotool mousemove 1239 799; }

# CPU time (user and system) of a process, in clock ticks.
bench_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The share of one core a process used over SECONDS, in percent.
bench_cpu_pct() { # pid seconds
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(bench_cpu_ticks "$1")
  sleep "$2"
  after=$(bench_cpu_ticks "$1")
  awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }'
}

bench_rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
# The resident memory of a process in its kinds, in MiB: "anonymous A, files F, shared memory S".
# Pages of files are mostly the libraries' code and data, shared with every
# other program that maps the same libraries.
bench_rss_parts() {
  awk '/^RssAnon:/ {a = $2} /^RssFile:/ {f = $2} /^RssShmem:/ {s = $2}
    END {printf "anonymous %.1f, files %.1f, shared memory %.1f", a / 1024, f / 1024, s / 1024}' "/proc/$1/status"
}
