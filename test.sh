#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build
jobs=$(nproc)
scripts/with-services.sh ctest --test-dir build --output-on-failure --parallel "$jobs" "$@"
