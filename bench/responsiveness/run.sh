#!/usr/bin/env bash
# bench/responsiveness/run.sh BUILD_DIR: how long the application's interface
# thread stops turning while a user goes through the paths taken most. The
# real application runs under a private X server with 50 other windows on
# screen (which the meeting detector lists at every poll), signed in to the
# demo service with its long data, and recording from the test sound server.
# Its stall probe (QUILLET_STALL_PROBE) notes every tick; each scene's figures
# are the ticks that fell between its start and its end:
#   launch      start and the restored session's library
#   search      typing a search in the library, one key at a time
#   recording   opening the recording of 8,000 transcript segments
#   record      starting a recording, 10 minutes of audio, stopping it
#   picker      the list of applications to record, system audio on and off
#   check       Settings' system-audio check
#   slow-server the same check on a sound server that stops answering for 2 s
#               as the check lets its capture go
#   detector    the library left alone over a meeting detector poll
#   export      saving an export of a recording
#   live-stop   stopping a live recording whose backup holds 8 s of audio in
#               memory, on a slow disk (see below)
#   cancel      cancelling a recording while the sound server changes its
#               input device (a source added, made the default, removed)
#   meeting     a meeting application's window opened, its meeting recorded
#               from the prompt, the window closed: the recording stops
#   upload      a short recording whose upload the service answers with 16 MiB
#               (the most the app takes)
#   desktop-search  the desktop's search asking the application, a key at a
#               time, over a library of 10,000 recordings (a second run of the
#               application, as the search index is read at its start)
#   processing  in that library, the list wheeled down past the 1,500
#               recordings still being processed, then left alone while
#               their statuses are followed
# Each scene's line gives its longest stall and 99th percentile, and beside
# them the same figures of an idle process that only sleeps 10 ms at a time
# over the same span: how late this machine, under its load at the time,
# wakes a thread that does nothing at all.
# The recorder takes its input from the sound server in real time, so the ten
# minutes are a fragmented recording made beforehand: it takes the place of
# the running recording's file just before the stop, which completes it
# through the real stop path. The slow disk is libquillet-slow-disk.so,
# preloaded into the application only: writes to its live backups obey the
# control file $slow_disk ("hold", a number of ms a write, or 0). Needs a
# build that talks to the demo service on loopback. Last line (the longest
# stall of all scenes, the 99th percentile of all their ticks, the scene of
# the longest stall; targets M < 33, P < 4, every scene):
#   responsiveness: max_stall_ms=M p99_ms=P worst_scene=NAME
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
source "$here/../lib.sh"
bench_enter "$build" "$0" quillet quillet-bare-qml quillet-devservice quillet-search-keys quillet-slow-disk
settle=${QUILLET_RESPONSIVENESS_SETTLE:-2}

bench_begin_signed_in "$build" responsiveness --long-meeting || exit 1
demo_pid=${bench_pids[0]}
# Save dialogs open in a folder of this run.
mkdir -p "$bench_work/downloads"
echo "XDG_DOWNLOAD_DIR=\"$bench_work/downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
scenes=$bench_work/scenes ticks=$bench_work/ticks
: >"$scenes"
now_ms() { date +%s%3N; }
scene_start() { scene_name=$1 scene_t0=$(now_ms); }
scene_end() { echo "$scene_name $scene_t0 $(now_ms)" >>"$scenes"; }
# QUILLET_RESPONSIVENESS_KEEP=DIR leaves a screenshot of the end of each scene
# there, and at the end the application's log and the ticks of both probes.
# A few pictures are taken within a scene (the export's menu and dialog, the
# meeting's prompt): the X server is busy with them for up to 80 ms, and the
# application, waiting on it to draw, shows that as a stall. Figures taken
# with pictures are for looking, not for comparing.
shot() { [[ -z "${QUILLET_RESPONSIVENESS_KEEP:-}" ]] || import -window root "$QUILLET_RESPONSIVENESS_KEEP/$1.png"; }

# The ten minutes of audio, as the recorder writes them: AAC in one-second fragments.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=600" -ac 1 \
  -c:a aac -b:a 64k -movflags empty_moov+default_base_moof -frag_duration 1000000 \
  "$bench_work/ten-minutes.m4a" || { echo "could not make the recording's audio" >&2; exit 1; }

# The window list: 50 windows of other applications. One is a Qt window,
# which names its process: the application the recordings may include.
"$build/bench/startup/quillet-bare-qml" >/dev/null 2>&1 &
bench_pids+=($!)
# On screen before the application starts, or it may come up over it and take the clicks.
timeout 20 xdotool search --sync --onlyvisible --name '^Bare$' >/dev/null ||
  { echo "the other application's window did not show" >&2; exit 1; }
for i in $(seq 49); do
  xmessage -geometry "+$((20 * (i % 10) + 700))+$((15 * (i / 10) + 600))" "Window $i" >/dev/null 2>&1 &
  bench_pids+=($!)
done

# Sidebar rows, top to bottom, as laid out at 1240x800 (see Sidebar.qml).
row_y() { echo $((${QUILLET_BENCH_FIRST_ROW_Y:-162} + 34 * $1)); }
library() { bench_click 80 "$(row_y 0)" "$settle"; }

# The idle process: "<epoch ms> <delay ms>" lines, as the probe writes them.
python3 -u -c '
import sys, time
out = open(sys.argv[1], "w", buffering=1)
last = time.monotonic()
while True:
    time.sleep(0.01)
    now = time.monotonic()
    out.write(f"{time.time() * 1000:.0f} {max(0.0, (now - last) * 1000 - 10):.2f}\n")
    last = now
' "$bench_work/idle-ticks" &
bench_pids+=($!)

slow_disk=$bench_work/slow-disk
echo 0 >"$slow_disk"
app_env=(env LD_PRELOAD="$build/bench/responsiveness/libquillet-slow-disk.so" QUILLET_SLOW_DISK="$slow_disk")
export QUILLET_STALL_PROBE=1 QUILLET_STALL_PROBE_TICKS=$ticks
scene_start launch
bench_launch "$bench_work/app.log" '^Quillet' "${app_env[@]}" "$build/Quillet/quillet" || exit 1
bench_park_pointer
sleep 4
scene_end
shot "$scene_name"

scene_start search
bench_click 380 66 0.3                  # the library's search field
xdotool type --delay 150 "planning workshop"
sleep "$settle"
xdotool key ctrl+a BackSpace
sleep "$settle"
scene_end
shot "$scene_name"

scene_start detector                    # polls every 4 s
bench_park_pointer
sleep 5
scene_end
shot "$scene_name"

scene_start recording
bench_click 410 447 8                   # the first row: the long recording
scene_end
shot "$scene_name"

scene_start export                      # of the recording just opened
bench_click 1052 45 1                   # the page's export menu
shot export-menu
bench_click 1110 78 0                   # "Export as PDF", its first item
sleep 2
shot export-dialog
bench_click 736 572 3                   # the save dialog's "Save", in the downloads folder
scene_end
shot "$scene_name"
ls "$bench_work"/downloads/*.pdf >/dev/null 2>&1 || echo "note: the export was not saved" >&2
library

scene_start record
xdotool key super+shift+r               # the quick recorder's hot key
sleep 3
recording=$(find "$XDG_DATA_HOME" -name '*.m4a' -printf '%T@ %p\n' | sort -nr | head -n1 | cut -d' ' -f2-)
[[ -n "$recording" ]] || { echo "no recording was started" >&2; exit 1; }
mv -f "$bench_work/ten-minutes.m4a" "$recording"
xdotool key super+shift+r
sleep 8
scene_end
shot "$scene_name"

# The live screen's system-audio row: its switch opens a menu. Off, it lists
# the applications under "Running Now" (the one listed turns it on); on, it
# starts with "Don't include system audio" (which turns it off).
bench_click 80 "$(row_y 1)" "$settle"
system_audio_menu() { # on|off
  local y=${QUILLET_BENCH_SYSTEM_AUDIO_Y:-278} entry=30
  [[ $1 == on ]] && entry=59
  bench_click 613 "$y" 1.5
  bench_click 700 $((y + entry)) 1.5
}
scene_start picker
system_audio_menu on                    # on, with the application
system_audio_menu off                   # off
scene_end
shot "$scene_name"

system_audio_menu on                    # on again, for Settings' check
bench_click 80 "$(row_y 6)" "$settle"   # Settings, scrolled to its system-audio card
xdotool mousemove 740 500
for _ in 1 2 3 4 5 6; do xdotool click 5; sleep 0.05; done
sleep 1
scene_start check
bench_click 470 "${QUILLET_BENCH_CHECK_Y:-404}" 6  # "Test system audio"
scene_end
shot "$scene_name"

# The sound server stops answering just before the check's 1.5 s of listening
# end, and answers again 2 s later: letting the capture go waits for it.
pulse_pid=$(pgrep -f -- "-F $PULSE_RUNTIME_PATH/default.pa" | head -n1)
[[ -n "$pulse_pid" ]] || { echo "the sound server's process was not found" >&2; exit 1; }
scene_start slow-server
bench_click 470 "${QUILLET_BENCH_CHECK_Y:-404}" 1.3
kill -STOP "$pulse_pid"
sleep 2
kill -CONT "$pulse_pid"
sleep 4
scene_end
shot "$scene_name"

bench_click 80 "$(row_y 1)" "$settle"   # the live screen
system_audio_menu off                   # system audio off again
bench_click 740 "${QUILLET_BENCH_LIVE_START_Y:-404}" 4  # "Start Live Recording"
shot live-recording
echo hold >"$slow_disk"                 # the disk hangs: the backup's ring fills
sleep 9
echo 500 >"$slow_disk"                  # and then takes 500 ms a write
scene_start live-stop
bench_click 792 765 8                   # "Stop & Save"
scene_end
shot "$scene_name"
echo 0 >"$slow_disk"
library

xdotool key super+shift+r               # a quick recording
sleep 3
default_source=$(pactl get-default-source)
scene_start cancel
device=$(pactl load-module module-null-sink sink_name=bench_device)
pactl set-default-source bench_device.monitor
xdotool key ctrl+period                 # "Cancel Recording", while the recorder follows the new device
sleep 3
pactl set-default-source "$default_source"
pactl unload-module "$device"
sleep 2
scene_end
shot "$scene_name"

# A meeting application's window: a window of class "Zoom" whose title names
# a meeting, which the detector's next poll (every 4 s) prompts for.
scene_start meeting
xmessage -name benchmeeting -title "Weekly call - Zoom Meeting" -geometry +400+300 "Call" >/dev/null 2>&1 &
meeting_pid=$!
bench_pids+=("$meeting_pid")
meeting_win=$(timeout 10 xdotool search --sync --onlyvisible --classname '^benchmeeting$' 2>/dev/null | head -n1)
[[ -n "$meeting_win" ]] && xdotool set_window --class Zoom "$meeting_win"
# The prompt's place, as the application logs it: "prompt shown for Zoom frame={{x, y}, {w, h}}".
prompt=""
for _ in $(seq 100); do
  prompt=$(sed -n 's/.*prompt shown for .* frame={{\([0-9-]*\), \([0-9-]*\)}.*/\1 \2/p' "$bench_work/app.log" | tail -n1)
  [[ -n "$prompt" ]] && break
  sleep 0.1
done
if [[ -n "$prompt" ]]; then
  read -r px py <<<"$prompt"
  sleep 0.5                             # drawn
  shot meeting-prompt
  bench_click $((px + ${QUILLET_BENCH_PROMPT_RECORD_X:-50})) $((py + ${QUILLET_BENCH_PROMPT_RECORD_Y:-66})) 5  # "Record"
  shot meeting-recording
else
  echo "note: no meeting prompt showed" >&2
fi
bench_stop "$meeting_pid"               # the meeting's window closes; the next poll stops the recording
sleep 9
scene_end
shot "$scene_name"
library

# 16 MiB less 4 KiB of padding, so that with the recording the answer is just within what the app takes.
curl -s -X POST "http://127.0.0.1:$bench_port/api/dev/upload-answer-kib/16380" >/dev/null
scene_start upload
xdotool key super+shift+r
sleep 3
xdotool key super+shift+r
sleep 8
scene_end
shot "$scene_name"
curl -s -X POST "http://127.0.0.1:$bench_port/api/dev/upload-answer-kib/0" >/dev/null


# The probe writes its ticks as the application quits.
bench_stop "$bench_app"
[[ -s "$ticks" ]] || { echo "the stall probe wrote no ticks" >&2; exit 1; }
mv "$ticks" "$ticks.first"

# The second run: an account of 10,000 more recordings, all of them in the
# search index the application reads at its start (it indexes the pages it
# lists, and prunes only once it has listed them all).
bench_stop "$demo_pid"
bench_start_demo "$build" "$bench_work/demo-bulk.log" --long-meeting --bulk-recordings 10000 --bulk-processing 1500 ||
  exit 1
bench_store_session || { echo "could not sign in to the demo service" >&2; exit 1; }
mkdir -p -m 700 "$XDG_DATA_HOME/Quillet"
(umask 077; python3 - "$XDG_DATA_HOME/Quillet/search-index.json" <<'EOF'
import json, sys
kinds = ["Weekly sync", "Planning session", "Customer call", "Design review",
         "Lecture notes", "Interview", "Standup", "Retrospective"]
topics = ["budget", "roadmap", "hiring", "pricing", "launch", "support"]
items = []
for n in range(1, 10001):
    title = f"{kinds[n % 8]}: {topics[n % 6]} {n}"
    items.append({"identifier": f"recording/rec-bulk-{n:05d}", "domain": "app.quillet.recording",
                  "title": title, "description": "Meeting",
                  "keywords": ["Quillet", "recording", "Meeting"] + title.replace(":", "").split()})
json.dump({"items": items}, open(sys.argv[1], "w"))
EOF
)
bench_launch "$bench_work/app-bulk.log" '^Quillet' "${app_env[@]}" "$build/Quillet/quillet" || exit 1
bench_park_pointer
sleep 6
scene_start desktop-search
"$build/bench/responsiveness/quillet-search-keys" "quillet recording" 150 >"$bench_work/search-keys.log" ||
  echo "note: the desktop search failed" >&2
sleep 1
scene_end
echo "desktop search: $(tail -n1 "$bench_work/search-keys.log")" >&2

# A click on the list's first row opens that recording; the wheel then moves
# the list down past the 1,500 rows still being processed (a notch moves it
# about two thirds of a row), loading its pages as it goes.
bench_click 410 447 8
scene_start processing
xdotool click --repeat 3600 --delay 12 5
sleep 10
scene_end
shot "$scene_name"
bench_stop "$bench_app"
[[ -s "$ticks" ]] || { echo "the stall probe wrote no ticks in the second run" >&2; exit 1; }
cat "$ticks.first" >>"$ticks"
[[ -z "${QUILLET_RESPONSIVENESS_KEEP:-}" ]] || cp "$bench_work/app.log" "$bench_work/app-bulk.log" "$scenes" "$ticks" "$bench_work/idle-ticks" "$QUILLET_RESPONSIVENESS_KEEP/"

python3 - "$scenes" "$ticks" "$bench_work/idle-ticks" <<'EOF'
import math, sys
def read(path):
    return [tuple(map(float, l.split())) for l in open(path) if len(l.split()) == 2]
app, idle = read(sys.argv[2]), read(sys.argv[3])
def p99(values):
    values = sorted(values)
    return values[max(1, math.ceil(0.99 * len(values))) - 1] if values else 0.0
def within(ticks, start, end):
    return [l for t, l in ticks if start <= t <= end]
worst, worst_scene, every = -1.0, "", []
for line in open(sys.argv[1]):
    name, start, end = line.split()
    late = within(app, float(start), float(end))
    base = within(idle, float(start), float(end))
    every += late
    longest = max(late, default=0.0)
    print(f"{name}: max_stall_ms={longest:.0f} p99_ms={p99(late):.1f} ticks={len(late)}"
          f" | idle process max_stall_ms={max(base, default=0.0):.0f} p99_ms={p99(base):.1f}")
    if longest > worst:
        worst, worst_scene = longest, name
print(f"responsiveness: max_stall_ms={worst:.0f} p99_ms={p99(every):.1f} worst_scene={worst_scene}")
EOF
