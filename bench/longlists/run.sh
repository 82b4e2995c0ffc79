#!/usr/bin/env bash
# bench/longlists/run.sh BUILD_DIR: a heavy user's long lists, each screen as
# the application builds it over the fake service, against a bare ListView of
# as many plain text rows fetched from the same service in the same run: the
# library with 5,000 folders, Ask with 6,000 conversations and the templates
# screen with 1,000 templates until their first rows show, and a library of
# 20,000 recordings until its last row shows, scrolled to its end every frame
# as its pages come. The bare view and the screen take turns,
# QUILLET_LONGLISTS_RUNS times each (default 5); each ratio is the median of
# the ratios of a bare run and the screen's run after it (targets: under 2).
# The first three are timed from asking for the list, the screen standing open
# with it empty, to its first rows on screen; the library from opening it.
# QUILLET_LONGLISTS_ONLY=folders|threads|templates|library_end runs one shape.
# Last line:
#   longlists: folders_ratio=F threads_ratio=T templates_ratio=P library_end_ratio=L
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
cmake --build "$build" -j3 --target quillet-longlists >/dev/null
home=$(mktemp -d "${TMPDIR:-/tmp}/quillet-longlists.XXXXXX")
trap 'rm -rf "$home"' EXIT
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software TZ=UTC LANG=en_US.UTF-8 \
  "$build/bench/longlists/quillet-longlists"
