#!/usr/bin/env bash
# A board's kit set played by the whole program, fullscreen on a private Xvfb with no window manager, pinned to
# two cores beside `stress-ng --cpu N` on the same cores (N = 0: none), with Mesa's software OpenGL (llvmpipe) or
# Vulkan (lavapipe), its sound captured by OpenAL's wave writer. Prints one line: the game's frames a second over
# the play (from the log's frame lines, after the first 600), the pictures shown a second (each OpenGL swap or
# Vulkan present, counted by present_count.so) and the holes a minute (a picture 100 ms or more after the one
# before), the share of a core the game's thread (the program's main thread)
# got, the worker's own end line when it gives one (pictures drawn and the game's longest waits), the resident
# memory at frame 600 and at the end, the gaps heard in the tone (the sound stream ran dry), and the share of the
# two cores' time the machine's host took meanwhile (steal, on a virtual machine), the longest gap between two
# pictures over the play and the longest from a second before the title capture until it is written (the capture
# comes at frame 1800; "<40": no gap of 40 ms or more).
# Usage: beside_load.sh <velk> <board_kit_sets> <kit_play> <board> <opengl|vulkan> <stressors> <seconds> [cores]
# [server core] (build/velk, build/tests/boards/board_kit_sets, build/bench/boards/kit_play, a board the first
# word of a board_kit_sets line names; present_count.so is looked for beside kit_play; stress-ng and Xvfb from the
# distribution). The X server runs on a core of its own; KEEP=1 keeps the run's folder (log, capture, output);
# STRESS adds arguments to stress-ng's (STRESS="--cpu-load 10 --cpu-load-slice 40": each stressor busy for 40 ms
# of every 400).
set -euo pipefail
velk=$1 sets=$2 tool=$3 board=$4 renderer=$5 stressors=$6 seconds=$7 cores=${8:-13,14} server_core=${9:-10}
counter=$(dirname "$tool")/libpresent_count.so
[ -f "$counter" ] || { echo "no $counter" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup()
{
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config/VELK" "$work/data" "$work/cache" "$work/run"
chmod 700 "$work/run"
printf 'fullscreen=1\nrenderer=%s\n' "$renderer" > "$work/config/VELK/settings.ini"
printf 'drivers = wave\nfrequency = 48000\nchannels = mono\nsample-type = int16\n[wave]\nfile = %s\n' \
  "$work/capture.wav" > "$work/alsoft.conf"
set_path=$("$sets" "$work/sets" | awk -v b="$board" '$1 == b { print $2 }')
[ -n "$set_path" ] || { echo "no kit set for $board" >&2; exit 1; }

# The X server on a core of its own, the same for every run.
taskset -c "$server_core" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$work/display" \
  > "$work/xvfb.log" 2>&1 &
pids+=($!)
display=
for _ in $(seq 100); do
  display=$(cat "$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

if [ "$stressors" -gt 0 ]; then
  # shellcheck disable=SC2086
  taskset -c "$cores" stress-ng --cpu "$stressors" ${STRESS:-} --timeout $((seconds + 300))s > /dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

lvp=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)
log=$work/data/VELK/session.log
env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work/run" ALSOFT_CONF="$work/alsoft.conf" DISPLAY=":$display" \
  LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe ${lvp:+VK_ICD_FILENAMES="$lvp" VK_DRIVER_FILES="$lvp"} \
  LD_PRELOAD="$counter" VELK_PRESENT_COUNT="$work/pictures" VELK_PRESENT_HOLES="$work/holes" \
  taskset -c "$cores" "$velk" "$set_path" > "$work/stdout.txt" 2> "$work/stderr.txt" &
velk_pid=$!
pids+=($velk_pid)

now() { date +%s.%N; }
# The steal ticks of the pinned cores, summed.
steal_ticks()
{
  awk -v list=",$cores," '$1 ~ /^cpu[0-9]+$/ && index(list, "," substr($1, 4) ",") { s += $9 } END { print s + 0 }' \
    /proc/stat
}
resident_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$velk_pid/status" 2>/dev/null || true; }
last_frame() { { grep -o '^frame [0-9]*$' "$log" 2>/dev/null || true; } | tail -n 1 | cut -d' ' -f2; }
# Swaps and presents so far, and their holes; the renderer's own kind of picture.
pictures()
{
  local counts
  counts=$(cat "$work/pictures" 2>/dev/null || echo "0 0 0 0")
  if [ "$renderer" = vulkan ]; then awk '{ print $2 }' <<< "$counts"; else awk '{ print $1 }' <<< "$counts"; fi
}
holes()
{
  local counts
  counts=$(cat "$work/pictures" 2>/dev/null || echo "0 0 0 0")
  if [ "$renderer" = vulkan ]; then awk '{ print $4 + 0 }' <<< "$counts"; else awk '{ print $3 + 0 }' <<< "$counts"; fi
}
# The game thread's user and system ticks (the main thread: its id is the process's).
game_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$velk_pid/task/$velk_pid/stat" 2>/dev/null || echo 0; }

# The frame lines come every 600 frames; each is timed when it appears (polled every 20 ms).
first_frame= first_time= frame= frame_time= end_time= first_rss= rss= first_steal= steal=
first_pictures= last_pictures= first_holes= last_holes= first_game= last_game=
capture_from= capture_to=
deadline=$(( $(date +%s) + 300 ))
while kill -0 "$velk_pid" 2>/dev/null; do
  # The title capture: from its countdown's last line (a second before) until the file is written.
  if [ -z "$capture_from" ] && grep -q '^title capture for .* in 60 frames$' "$log" 2>/dev/null; then
    capture_from=$(now)
  fi
  if [ -z "$capture_to" ] && grep -q '^title captured for ' "$log" 2>/dev/null; then
    capture_to=$(now)
  fi
  seen=$(last_frame)
  if [ -n "$seen" ] && [ "$seen" != "$frame" ] && [ "$seen" -ge 600 ]; then
    frame=$seen frame_time=$(now) last_pictures=$(pictures) last_holes=$(holes) last_game=$(game_ticks)
    if [ -z "$first_frame" ]; then
      first_frame=$frame first_time=$frame_time first_rss=$(resident_mb) first_steal=$(steal_ticks)
      first_pictures=$last_pictures first_holes=$last_holes first_game=$last_game
      deadline=$(( $(date +%s) + seconds ))
    fi
  fi
  if [ "$(date +%s)" -ge "$deadline" ]; then
    rss=$(resident_mb) steal=$(steal_ticks) end_time=$(now)
    break
  fi
  sleep 0.02
done
[ -n "$first_frame" ] || { echo "$board $renderer: no frame 600: $(tail -n 5 "$work/stderr.txt")" >&2; exit 1; }

kill -TERM "$velk_pid" 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$velk_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$velk_pid" 2>/dev/null || true

hz=$(getconf CLK_TCK)
span=$(awk -v t="$frame_time" -v t0="$first_time" 'BEGIN { print t - t0 }')
fps=$(awk -v f="$frame" -v f0="$first_frame" -v s="$span" 'BEGIN { print (f - f0) / s }')
shown=$(awk -v p="$last_pictures" -v p0="$first_pictures" -v s="$span" 'BEGIN { printf "%.1f", (p - p0) / s }')
holes_a_minute=$(awk -v h="$last_holes" -v h0="$first_holes" -v s="$span" 'BEGIN { printf "%.0f", 60 * (h - h0) / s }')
game=$(awk -v g="$last_game" -v g0="$first_game" -v s="$span" -v hz="$hz" \
  'BEGIN { printf "%.0f", 100 * (g - g0) / (hz * s) }')
cores_count=$(tr ',' '\n' <<< "$cores" | grep -c .)
steal_share=$(awk -v s="${steal:-0}" -v s0="${first_steal:-0}" -v n="$cores_count" -v t="$seconds" -v hz="$hz" \
  'BEGIN { printf "%.1f", 100 * (s - s0) / (n * t * hz) }')
worker=$({ grep -o '\(System 22 scenes over\|Pictures:\) .*' "$log" || true; } | tail -n 2 | paste -sd ';' -)
heard=$("$tool" gaps "$work/capture.wav" 2>/dev/null || echo "gaps=- (no capture)")
[ "$renderer" = vulkan ] && kind=present || kind=swap
# The longest gap of 40 ms or more between two pictures of the renderer's kind that ended between two times (wall
# clock); "<40": none.
longest_hole()
{
  awk -v k="$kind" -v from="$1" -v to="$2" '$1 == k && $2 >= from && $2 <= to && $3 > m { m = $3 }
    END { if (m > 0) print m; else print "<40" }' "$work/holes" 2>/dev/null || echo "<40"
}
longest=$(longest_hole "$first_time" "${end_time:-$frame_time}")
if [ -n "$capture_from" ] && [ -n "$capture_to" ]; then
  at_capture="$(longest_hole "$capture_from" "$(awk -v t="$capture_to" 'BEGIN { printf "%.6f", t + 0.1 }')") ms"
else
  at_capture="- (no capture in the play)"
fi
line='%s %s stress=%s fps=%.2f (frames %s-%s) pictures=%s/s holes=%s/min game_thread=%s%%; %s; rss=%s->%s MB; '
printf "$line"'%s; steal=%s%%; longest gap %s ms, at the title capture %s\n' \
  "$board" "$renderer" "$stressors" "$fps" "$first_frame" "$frame" "$shown" "$holes_a_minute" "$game" \
  "${worker:-no worker line}" "$first_rss" "$rss" "$heard" "$steal_share" "$longest" "$at_capture"
