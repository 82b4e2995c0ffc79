#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillet.
# Without QUILLET_SERVICE_URL it starts the local demo service (seeded data on
# 127.0.0.1) and runs the app against it; with it, the app talks to that URL.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# Only what this script runs: the tests and benchmarks are ./test.sh's and ./bench.sh's.
export QUILLET_BUILD_TARGETS="quillet quillet-devservice"

if [[ -n "${QUILLET_SERVICE_URL:-}" ]]; then
  scripts/build.sh build -DQUILLET_SERVICE_URL="$QUILLET_SERVICE_URL"
else
  port=${QUILLET_DEMO_PORT:-47800}
  scripts/build.sh build -DQUILLET_SERVICE_URL="http://127.0.0.1:$port/api"
  ./build/tools/devservice/quillet-devservice --port "$port" &
  demo=$!
  trap 'kill $demo 2>/dev/null; wait $demo 2>/dev/null' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 $demo 2>/dev/null || { echo "The demo service did not start (is port $port free? set QUILLET_DEMO_PORT)." >&2; exit 1; }
    sleep 0.1
  done
fi

scripts/install-desktop-entry.sh build/Quillet/quillet

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Quillet on a virtual X server (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x800x24" ./build/Quillet/quillet "$@"
else
  ./build/Quillet/quillet "$@"
fi
