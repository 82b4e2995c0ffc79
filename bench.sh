#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; each prints its summary as its last line.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=ON
status=0
for b in bench/*/run.sh; do
  [[ -x "$b" ]] || continue
  echo "== ${b%/run.sh}"
  scripts/with-services.sh "$b" build-release || status=1
done
exit $status
