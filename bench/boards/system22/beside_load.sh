#!/usr/bin/env bash
# System 22's kit set played by the whole program, fullscreen on a private Xvfb with no window manager, pinned
# to two cores beside `stress-ng --cpu N` on the same cores (N = 0: none), its sound captured by OpenAL's wave
# writer. Prints one line: the game's frames a second over the play (from the log's frame lines, after the
# first 600), the pictures drawn a second and the game's longest waits (from the worker's end line), the
# resident memory at frame 600 and at the end, the gaps heard in the tone (the sound stream ran dry), and the
# share of the two cores' time the machine's host took meanwhile (steal, on a virtual machine).
# Usage: beside_load.sh <velk> <system22_kit_play> <opengl|vulkan> <stressors> <seconds> [cores] [server core]
# (build/velk, build/bench/boards/system22/system22_kit_play; stress-ng and Xvfb from the distribution). The X server
# runs on a core of its own; KEEP=1 keeps the run's folder (log, capture, output).
set -euo pipefail
velk=$1 tool=$2 renderer=$3 stressors=$4 seconds=$5 cores=${6:-12,13} server_core=${7:-14}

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
set_folder=$("$tool" set "$work/roms")

# The X server on a core of its own, the same for every run.
taskset -c "$server_core" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$work/display" \
  > "$work/xvfb.log" 2>&1 &
pids+=($!)
display=
for _ in $(seq 100); do
  display=$(cat "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

if [ "$stressors" -gt 0 ]; then
  taskset -c "$cores" stress-ng --cpu "$stressors" --timeout $((seconds + 300))s > /dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

log=$work/data/VELK/session.log
env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work/run" ALSOFT_CONF="$work/alsoft.conf" DISPLAY=":$display" \
  taskset -c "$cores" "$velk" "$set_folder" > "$work/stdout.txt" 2> "$work/stderr.txt" &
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

# The frame lines come every 600 frames; each is timed when it appears (polled every 20 ms).
first_frame= first_time= frame= frame_time= first_rss= rss= first_steal= steal=
deadline=$(( $(date +%s) + 300 ))
while kill -0 "$velk_pid" 2>/dev/null; do
  seen=$(last_frame)
  if [ -n "$seen" ] && [ "$seen" != "$frame" ] && [ "$seen" -ge 600 ]; then
    frame=$seen frame_time=$(now)
    if [ -z "$first_frame" ]; then
      first_frame=$frame first_time=$frame_time first_rss=$(resident_mb) first_steal=$(steal_ticks)
      deadline=$(( $(date +%s) + seconds ))
    fi
  fi
  if [ "$(date +%s)" -ge "$deadline" ]; then
    rss=$(resident_mb) steal=$(steal_ticks)
    break
  fi
  sleep 0.02
done
[ -n "$first_frame" ] || { echo "no frame 600: $(tail -n 5 "$work/stderr.txt")" >&2; exit 1; }

kill -TERM "$velk_pid" 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$velk_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$velk_pid" 2>/dev/null || true

fps=$(awk -v f="$frame" -v f0="$first_frame" -v t="$frame_time" -v t0="$first_time" \
  'BEGIN { print (f - f0) / (t - t0) }')
cores_count=$(tr ',' '\n' <<< "$cores" | grep -c .)
steal_share=$(awk -v s="${steal:-0}" -v s0="${first_steal:-0}" -v n="$cores_count" -v t="$seconds" \
  -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * (s - s0) / (n * t * hz) }')
scenes=$(grep -o 'System 22 scenes over .*' "$log" | tail -n 1)
drawn=$(sed -n 's/.* drawn (\([0-9.]*\) a second).*/\1/p' <<< "$scenes")
waits=$(sed -n 's/.*the game.s \(longest wait.*\)$/\1/p' <<< "$scenes")
heard=$("$tool" gaps "$work/capture.wav")
printf '%s stress=%s fps=%.2f (frames %s-%s) pictures=%s/s %s; rss=%s->%s MB; %s; steal=%s%%\n' "$renderer" \
  "$stressors" "$fps" "$first_frame" "$frame" "$drawn" "$waits" "$first_rss" "$rss" "$heard" "$steal_share"
