#!/usr/bin/env bash
# Where each board's picture lands, fullscreen on a private 1920 x 1080 Xvfb (SCREEN=1080x1920 for a portrait
# one) with no window manager, under each renderer, and whether a bezel frames it. Run by hand, not by the suite (the figures of the bezel and picture
# change): one line a board and renderer, "<board> <renderer> picture=WxH+X+Y bezel=yes|no".
# Usage: picture_rects.sh <velk> <board_kit_sets> [boards...] [-- renderers...]
#        ANALYSE=<kept folder> picture_rects.sh     the lines again from the screens a run with KEEP=1 kept
# (build/velk, build/tests/boards/board_kit_sets; Xvfb and ImageMagick from the distribution).
# The picture's rectangle is found from the game's own picture: its title capture (the frame at its own size,
# taken once a board) maps the coloured part of the frame onto the coloured part of the screen. A bezel shows
# when the generated frame's dark panel (13, 29, 39) covers a tenth of the screen. KEEP=1 keeps the folder.
set -euo pipefail
velk=${1:-} kit=${2:-}
[ $# -ge 2 ] && shift 2
boards=() renderers=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do boards+=("$1"); shift; done
[ $# -gt 0 ] && shift
renderers=("$@")
[ ${#boards[@]} -gt 0 ] || boards=(system22 model1 model2 system16b taitoz gng galaxian galaga system1 wolfunit)
[ ${#renderers[@]} -gt 0 ] || renderers=(opengl vulkan software)
core=${CORES:-0-10}

work=$(mktemp -d)
pids=()
cleanup()
{
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

set_of() { awk -v b="$1" '$1 == b { print $2 }' "$work/sets"; }
capture_name() {
  case $1 in
    system22) echo ridgerac ;; model1) echo vformula ;; model2) echo srallyc ;; system16b) echo aliensyn ;;
    taitoz) echo contcirc ;; gng) echo gng ;; galaxian) echo galaxian ;; galaga) echo galaga ;;
    system1) echo pacmania ;; wolfunit) echo kinst ;;
  esac
}

# One run: the program on the board's set with the renderer, until the capture file exists (when asked for) and
# then `settle` seconds more; the screen is read then.
run()
{
  local board=$1 renderer=$2 home=$3 wait_for=$4 settle=$5 shot=$6
  mkdir -p "$home/config/VELK" "$home/data" "$home/cache" "$home/run"
  chmod 700 "$home/run"
  printf 'fullscreen=1\nshow_fps=0\nshow_renderer=0\nrenderer=%s\n' "$renderer" > "$home/config/VELK/settings.ini"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run" DISPLAY=":$display" SDL_VIDEO_DRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 \
    GALLIUM_DRIVER=llvmpipe ${lvp:+VK_ICD_FILENAMES=$lvp VK_DRIVER_FILES=$lvp} ALSOFT_DRIVERS=null \
    VELK_ARTWORK_BASE_URL=http://127.0.0.1:9 VELK_ONLINE_BASE_URL=http://127.0.0.1:9 \
    VELK_LOBBY_URL=http://127.0.0.1:9 \
    taskset -c "$core" "$velk" "$(set_of "$board")" > "$home/stdout.txt" 2> "$home/stderr.txt" &
  local pid=$!
  pids+=($pid)
  local deadline=$(( $(date +%s) + 600 ))
  if [ -n "$wait_for" ]; then
    while [ ! -s "$wait_for" ] && kill -0 "$pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 1; done
  fi
  sleep "$settle"
  DISPLAY=":$display" import -window root "$shot" 2> /dev/null || true
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}

# "x y w h" of the pixels that are neither black nor the generated bezel's colours.
colour_box()
{
  convert "$1" -depth 8 txt:- | awk -F'[ ,:()]+' 'NR > 1 {
      x = $1; y = $2; r = $3; g = $4; b = $5
      if (r + g + b <= 24) next
      if (r == 13 && g == 29 && b == 39) next
      if (r == 56 && g == 198 && b == 255) next
      if (!seen || x < x0) x0 = x; if (!seen || x > x1) x1 = x
      if (!seen || y < y0) y0 = y; if (!seen || y > y1) y1 = y
      seen = 1
    } END { if (seen) print x0, y0, x1 - x0 + 1, y1 - y0 + 1; else print "0 0 0 0" }'
}
bezel_share()
{
  convert "$1" -depth 8 txt:- | awk -F'[ ,:()]+' 'NR > 1 { n++; if ($3 == 13 && $4 == 29 && $5 == 39) d++ }
    END { printf "%d\n", n ? 100 * d / n : 0 }'
}
size_of() { convert "$1" -format '%w %h\n' info:; }

# The line of one board and renderer from its screen and the board's title capture.
report()
{
  local board=$1 renderer=$2 capture=$3 shot=$4
  local sw sh cx cy cw ch x y w h share
  read -r sw sh < <(size_of "$capture")
  read -r cx cy cw ch < <(colour_box "$capture")
  read -r x y w h < <(colour_box "$shot")
  read -r W H < <(size_of "$shot")
  share=$(bezel_share "$shot")
  # A side the coloured part covers whole is measured; otherwise the picture's corner is found from where the
  # coloured part starts and its size from the centre it is drawn about (the screen's), within a pixel.
  awk -v b="$board" -v r="$renderer" -v sw="$sw" -v sh="$sh" -v cx="$cx" -v cy="$cy" -v cw="$cw" -v ch="$ch" \
    -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v W="$W" -v H="$H" -v share="$share" 'BEGIN {
      bezel = share >= 10 ? "yes" : "no"
      if (w == 0 || cw == 0) { printf "%s %s picture=none bezel=%s\n", b, r, bezel; exit }
      kx = w / cw; ky = h / ch
      px = int(x - cx * kx + 0.5); py = int(y - cy * ky + 0.5)
      pw = cw == sw ? w : W - 2 * px; ph = ch == sh ? h : H - 2 * py
      printf "%s %s picture=%dx%d+%d+%d bezel=%s\n", b, r, pw, ph, px, py, bezel
    }'
}

if [ "${ANALYSE:-}" ]; then
  for shot in "$ANALYSE"/*-*.png; do
    base=$(basename "$shot" .png)
    board=${base%-*} renderer=${base##*-}
    report "$board" "$renderer" "$ANALYSE/$board-capture/data/VELK/titles/$(capture_name "$board").bmp" "$shot"
  done
  exit 0
fi

"$kit" "$work/kit" > "$work/sets"
taskset -c "$core" Xvfb -displayfd 3 -screen 0 "${SCREEN:-1920x1080}x24" -nolisten tcp -noreset 3> "$work/display" \
  > "$work/xvfb.log" 2>&1 &
pids+=($!)
display=
for _ in $(seq 100); do
  display=$(cat "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
lvp=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)

for board in "${boards[@]}"; do
  name=$(capture_name "$board")
  capture=$work/$board-capture/data/VELK/titles/$name.bmp
  run "$board" opengl "$work/$board-capture" "$capture" 0 /dev/null
  [ -s "$capture" ] || { echo "$board: no title capture" >&2; continue; }
  for renderer in "${renderers[@]}"; do
    shot=$work/$board-$renderer.png
    run "$board" "$renderer" "$work/$board-$renderer" "" "${SETTLE:-12}" "$shot"
    [ -s "$shot" ] || { echo "$board $renderer: no screen" >&2; continue; }
    report "$board" "$renderer" "$capture" "$shot"
  done
done
