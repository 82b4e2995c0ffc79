#!/usr/bin/env bash
# bench/longmeeting/run.sh BUILD_DIR: a heavy user's long lists in the
# application under a private X server, against the demo service with its
# long data (a recording of 8,000 segments from 6 speakers, 6,000 waveform
# peaks and 150 action items; an Ask conversation of 300 exchanges with
# citations; a message thread of 2,000 messages), each compared with a bare
# virtualized ListView of the same rows in the same run. For each screen: the
# time until its rows are on screen, the resident memory it adds, the frame
# times while the wheel scrolls it, and for the transcript the time until a
# search keystroke shows its matches. Last line (ratios against the bare view,
# the worst of the three screens; targets O < 2, M < 40, S < 16, F < 1.5):
#   longmeeting: open_ratio=O rss_added_mib=M search_ms=S scroll_p95_ratio=F
# A screen that runs past QUILLET_LONGMEETING_TIMEOUT seconds (default 60)
# counts with the time it had used, marked ">=" in its line.
# QUILLET_LONGMEETING_SHOTS=DIR also leaves screenshots of each screen, light
# and dark, in DIR.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)

if [[ -z "${QUILLET_SERVICES_DIR:-}" ]]; then
  cmake --build "$build" -j3 --target quillet-longmeeting quillet-devservice >/dev/null || exit 1
  exec "$root/scripts/with-services.sh" "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-longmeeting.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/devservice/quillet-devservice" --port 0 --long-meeting >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q '^listening on ' "$work/service.log" 2>/dev/null && break; sleep 0.05; done
service=$(sed -n 's/^listening on //p' "$work/service.log")
[[ -n "$service" ]] || { echo "the demo service did not start" >&2; cat "$work/service.log" >&2; exit 1; }

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
driver=$build/bench/longmeeting/quillet-longmeeting
timeout=${QUILLET_LONGMEETING_TIMEOUT:-60}
export QUILLET_LONGMEETING_TIMEOUT=$timeout

# One scene: its key=value lines in $work/<scene>-<view>.out.
measure() { # scene view
  local out=$work/$1-$2.out
  "$driver" --service "$service" --scene "$1" --view "$2" >"$out" 2>"$work/$1-$2.err"
  local status=$?
  if (( status != 0 )) && ! grep -q '^timeout=' "$out"; then
    echo "$1 ($2) failed with status $status:" >&2
    cat "$out" >&2; tail -n 20 "$work/$1-$2.err" >&2
    return 1
  fi
}
value() { sed -n "s/^$3=//p" "$work/$1-$2.out" | tail -n1; }

status=0
for scene in recording ask messages; do
  measure "$scene" bare || status=1
  measure "$scene" app || status=1
done
(( status == 0 )) || exit 1

# Screenshots of each screen of the application, light and dark.
if [[ -n "${QUILLET_LONGMEETING_SHOTS:-}" ]]; then
  mkdir -p "$QUILLET_LONGMEETING_SHOTS"
  for scheme in light dark; do
    # The page as it opens; its transcript, scrolled into, and then searched,
    # when it unfolded in time above.
    shots=("recording-top --scene recording --collapsed" "ask --scene ask" "messages --scene messages")
    [[ -z "$(value recording app timeout)" ]] &&
      shots+=("recording-transcript --scene recording" "recording-search --scene recording --searched")
    for shot in "${shots[@]}"; do
      read -r name options <<<"$shot"
      # shellcheck disable=SC2086
      "$driver" --service "$service" --view app --appearance "$scheme" --hold $options >"$work/shot.out" 2>/dev/null &
      pid=$!
      for _ in $(seq 1200); do grep -q '^holding' "$work/shot.out" && break; sleep 0.1; done
      sleep 1
      import -window root "$QUILLET_LONGMEETING_SHOTS/longmeeting-$name-$scheme.png"
      kill "$pid"; wait "$pid" 2>/dev/null
    done
  done
fi

# A figure the application did not reach in time: the time the phase that ran
# out had used (for the opening, with the page's own time before it), a lower
# bound, since that phase stands between the reader and the figure.
figure() { # scene key -> $fig
  fig=$(value "$1" app "$2")
  if [[ -z "$fig" ]]; then
    fig=$(awk -v a="$(value "$1" app phase_ms)" -v b="$( [[ $2 == open_ms ]] && value "$1" app page_ms)" \
      'BEGIN { printf "%.1f", a + b }')
    lower+=("$1:$2")
  fi
}
lower=()
worst_open=0 worst_rss=0 worst_scroll=0 search=0
for scene in recording ask messages; do
  figure "$scene" open_ms; open=$fig
  figure "$scene" scroll_p95_ms; p95=$fig
  rss=$(value "$scene" app rss_added_mib)
  bare_open=$(value "$scene" bare open_ms)
  bare_p95=$(value "$scene" bare scroll_p95_ms)
  line="$scene: app open_ms=$open"
  for key in page_ms expand_ms; do
    v=$(value "$scene" app "$key"); [[ -n "$v" ]] && line+=" $key=$v"
  done
  line+=" rss_added_mib=${rss:-?} scroll_median_ms=$(value "$scene" app scroll_median_ms) scroll_p95_ms=$p95"
  line+=" scroll_px=$(value "$scene" app scroll_px)"
  if [[ $scene == recording ]]; then
    figure "$scene" search_ms; search=$fig
    line+=" search_ms=$search (bare $(value "$scene" bare search_ms))"
  fi
  line+=" | bare open_ms=$bare_open rss_added_mib=$(value "$scene" bare rss_added_mib)"
  line+=" scroll_median_ms=$(value "$scene" bare scroll_median_ms) scroll_p95_ms=$bare_p95"
  line+=" scroll_px=$(value "$scene" bare scroll_px)"
  t=$(value "$scene" app timeout); [[ -n "$t" ]] && line+=" | the application ran out of time in its $t phase"
  echo "$line"
  read -r worst_open worst_rss worst_scroll < <(awk -v o="$open" -v bo="$bare_open" -v p="$p95" -v bp="$bare_p95" \
    -v r="${rss:-0}" -v wo="$worst_open" -v wr="$worst_rss" -v ws="$worst_scroll" 'BEGIN {
      o = o / bo; p = p / bp
      printf "%f %f %f\n", (o > wo ? o : wo), (r > wr ? r : wr), (p > ws ? p : ws) }')
done
(( ${#lower[@]} == 0 )) || echo "lower bounds (the application ran out of time): ${lower[*]}"
awk -v o="$worst_open" -v m="$worst_rss" -v s="$search" -v f="$worst_scroll" 'BEGIN {
  printf "longmeeting: open_ratio=%.2f rss_added_mib=%.1f search_ms=%.1f scroll_p95_ratio=%.2f\n", o, m, s, f }'

exit 0
