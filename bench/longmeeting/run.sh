#!/usr/bin/env bash
# bench/longmeeting/run.sh BUILD_DIR: a heavy user's long lists in the
# application under a private X server, against the demo service with its
# long data (a recording of 8,000 segments from 6 speakers, 6,000 waveform
# peaks and 150 action items; an Ask conversation of 300 exchanges with
# citations; a message thread of 2,000 messages), each compared with a bare
# virtualized ListView of the same rows in the same run. For each screen: the
# time until its rows are on screen, the resident memory it adds, the frame
# times while the wheel scrolls it, and for the transcript the time until a
# search keystroke shows its matches. Each screen is measured
# QUILLET_LONGMEETING_RUNS times (default 3), the bare view and the
# application taking turns (bare, app, bare, app, ...) so that a change in the
# machine's load falls on both; every run is a process of its own with a home
# of its own. Each figure is the median over the runs, and each ratio the
# median of the ratios of a bare run and the application's run after it. The
# line before the last gives the spread of the last line's figures over the
# runs, on the screen each figure came from:
#   longmeeting spread over N runs (min-max): open_ratio=A-B (screen) ...
# Last line (medians; ratios against the bare view, the worst of the three
# screens; targets O < 2, M < 40, S < 16, F < 1.5):
#   longmeeting: open_ratio=O rss_added_mib=M search_ms=S scroll_p95_ratio=F
# A screen that runs past QUILLET_LONGMEETING_TIMEOUT seconds (default 60)
# counts with the time it had used, a lower bound, listed as such before the
# last line; it is not run again, as each run would wait out the time.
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

driver=$build/bench/longmeeting/quillet-longmeeting
timeout=${QUILLET_LONGMEETING_TIMEOUT:-60}
export QUILLET_LONGMEETING_TIMEOUT=$timeout
runs=${QUILLET_LONGMEETING_RUNS:-3}

# A fresh home for the settings, data and caches of one run.
use_home() { # name
  export XDG_CONFIG_HOME=$work/home/$1/config XDG_DATA_HOME=$work/home/$1/data XDG_CACHE_HOME=$work/home/$1/cache
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# One run of a scene: its key=value lines in $work/<scene>-<view>-<run>.out.
measure() { # scene view run
  local name=$1-$2-$3
  use_home "$name"
  "$driver" --service "$service" --scene "$1" --view "$2" >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  if (( status != 0 )) && ! grep -q '^timeout=' "$work/$name.out"; then
    echo "$1 ($2, run $3) failed with status $status:" >&2
    cat "$work/$name.out" >&2; tail -n 20 "$work/$name.err" >&2
    return 1
  fi
}
value() { sed -n "s/^$4=//p" "$work/$1-$2-$3.out" 2>/dev/null | tail -n1; } # scene view run key

# The run in which the application ran out of time on a screen, if it did.
declare -A ran_out=()
status=0
for run in $(seq "$runs"); do
  for scene in recording ask messages; do
    [[ -n "${ran_out[$scene]:-}" ]] && continue
    measure "$scene" bare "$run" || status=1
    measure "$scene" app "$run" || status=1
    [[ -n "$(value "$scene" app "$run" timeout)" ]] && ran_out[$scene]=$run
  done
  (( status == 0 )) || exit 1
done
runs_of() { seq "${ran_out[$1]:-$runs}"; } # scene

# Screenshots of each screen of the application, light and dark.
if [[ -n "${QUILLET_LONGMEETING_SHOTS:-}" ]]; then
  mkdir -p "$QUILLET_LONGMEETING_SHOTS"
  for scheme in light dark; do
    # The page as it opens; its transcript, scrolled into, and then searched,
    # when it unfolded in time above.
    shots=("recording-top --scene recording --collapsed" "ask --scene ask" "messages --scene messages")
    [[ -z "${ran_out[recording]:-}" ]] &&
      shots+=("recording-transcript --scene recording" "recording-search --scene recording --searched")
    for shot in "${shots[@]}"; do
      read -r name options <<<"$shot"
      use_home "shot-$name-$scheme"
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

# A figure of the application in one run. One it did not reach in time is the
# time the phase that ran out had used (for the opening, with the page's own
# time before it), a lower bound, since that phase stands between the reader
# and the figure.
figure() { # scene key run -> $fig
  fig=$(value "$1" app "$3" "$2")
  if [[ -z "$fig" ]]; then
    fig=$(awk -v a="$(value "$1" app "$3" phase_ms)" -v b="$( [[ $2 == open_ms ]] && value "$1" app "$3" page_ms)" \
      'BEGIN { printf "%.1f", a + b }')
    [[ " ${lower[*]} " == *" $1:$2 "* ]] || lower+=("$1:$2")
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f", a / b }'; }

# The figures of each screen over its runs, one a line in run order, in
# $work/figures/<scene>.<figure>.
mkdir -p "$work/figures"
keep() { [[ -z "$3" ]] || echo "$3" >>"$work/figures/$1.$2"; } # scene figure value
# The median, least and most of a kept figure, each printed with FORMAT;
# nothing when it was never kept.
stats() { # scene figure format
  [[ -s "$work/figures/$1.$2" ]] || return 0
  sort -g "$work/figures/$1.$2" | awk -v f="$3" '{ a[NR] = $1 } END {
    m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf f " " f " " f "\n", m, a[1], a[NR] }'
}
med() { stats "$@" | cut -d' ' -f1; } # scene figure format

lower=()
for scene in recording ask messages; do
  for run in $(runs_of "$scene"); do
    figure "$scene" open_ms "$run"
    keep "$scene" open_ms "$fig"
    keep "$scene" open_ratio "$(ratio "$fig" "$(value "$scene" bare "$run" open_ms)")"
    figure "$scene" scroll_p95_ms "$run"
    keep "$scene" scroll_p95_ms "$fig"
    keep "$scene" scroll_p95_ratio "$(ratio "$fig" "$(value "$scene" bare "$run" scroll_p95_ms)")"
    if [[ $scene == recording ]]; then
      figure "$scene" search_ms "$run"
      keep "$scene" search_ms "$fig"
    fi
    for key in page_ms expand_ms rss_added_mib scroll_median_ms scroll_px; do
      keep "$scene" "$key" "$(value "$scene" app "$run" "$key")"
    done
    for key in open_ms rss_added_mib scroll_median_ms scroll_p95_ms scroll_px search_ms; do
      keep "$scene" "bare_$key" "$(value "$scene" bare "$run" "$key")"
    done
  done

  # The medians of the screen; its ratios with their spread, and run by run.
  line="$scene ($(runs_of "$scene" | wc -l) runs): app open_ms=$(med "$scene" open_ms %.1f)"
  for key in page_ms expand_ms; do
    v=$(med "$scene" "$key" %.1f); [[ -n "$v" ]] && line+=" $key=$v"
  done
  rss=$(med "$scene" rss_added_mib %.1f)
  line+=" rss_added_mib=${rss:-?} scroll_median_ms=$(med "$scene" scroll_median_ms %.1f)"
  line+=" scroll_p95_ms=$(med "$scene" scroll_p95_ms %.1f) scroll_px=$(med "$scene" scroll_px %.0f)"
  [[ $scene == recording ]] &&
    line+=" search_ms=$(med "$scene" search_ms %.1f) (bare $(med "$scene" bare_search_ms %.1f))"
  line+=" | bare open_ms=$(med "$scene" bare_open_ms %.1f) rss_added_mib=$(med "$scene" bare_rss_added_mib %.1f)"
  line+=" scroll_median_ms=$(med "$scene" bare_scroll_median_ms %.1f)"
  line+=" scroll_p95_ms=$(med "$scene" bare_scroll_p95_ms %.1f) scroll_px=$(med "$scene" bare_scroll_px %.0f)"
  for key in open_ratio scroll_p95_ratio; do
    read -r m lo hi < <(stats "$scene" "$key" %.2f) && line+=" | $key=$m ($lo-$hi)"
  done
  [[ -n "${ran_out[$scene]:-}" ]] &&
    line+=" | the application ran out of time in its $(value "$scene" app "${ran_out[$scene]}" timeout) phase"
  echo "$line"
  line="  run by run:"
  for spec in open_ratio:%.2f scroll_p95_ratio:%.2f search_ms:%.1f rss_added_mib:%.1f; do
    key=${spec%:*}
    [[ -s "$work/figures/$scene.$key" ]] && line+=" $key=$(awk -v f="${spec#*:}" \
      '{ printf "%s" f, (NR > 1 ? "," : ""), $1 }' "$work/figures/$scene.$key")"
  done
  echo "$line"
done

# The screen with the highest median of a figure: "median min max screen".
worst() { # figure format
  for scene in recording ask messages; do
    read -r m lo hi < <(stats "$scene" "$1" "$2") && echo "$m $lo $hi $scene"
  done | sort -g -k1,1 | tail -n1
}
read -r open open_lo open_hi open_scene < <(worst open_ratio %.2f)
read -r rss rss_lo rss_hi rss_scene < <(worst rss_added_mib %.1f)
read -r p95 p95_lo p95_hi p95_scene < <(worst scroll_p95_ratio %.2f)
read -r search search_lo search_hi < <(stats recording search_ms %.1f)
(( ${#lower[@]} == 0 )) || echo "lower bounds (the application ran out of time): ${lower[*]}"
echo "longmeeting spread over $runs runs (min-max): open_ratio=${open_lo:-0}-${open_hi:-0} (${open_scene:-})" \
  "rss_added_mib=${rss_lo:-0}-${rss_hi:-0} (${rss_scene:-}) search_ms=${search_lo:-0}-${search_hi:-0}" \
  "scroll_p95_ratio=${p95_lo:-0}-${p95_hi:-0} (${p95_scene:-})"
echo "longmeeting: open_ratio=${open:-0.00} rss_added_mib=${rss:-0.0} search_ms=${search:-0.0} scroll_p95_ratio=${p95:-0.00}"

exit 0
