#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; each prints its summary as its last line.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# The benchmarks that drive the app sign in to the demo service on loopback.
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=ON \
  -DQUILLET_SERVICE_URL="http://127.0.0.1:${QUILLET_BENCH_PORT:-47890}/api"
source bench/screen.sh
export QUILLET_SCREEN=${QUILLET_SCREEN:-$bench_screen}
status=0
for b in bench/*/run.sh; do
  [[ -x "$b" ]] || continue
  echo "== ${b%/run.sh}"
  scripts/with-services.sh "$b" build-release || status=1
done
exit $status
