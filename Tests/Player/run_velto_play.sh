#!/usr/bin/env bash
# `./velto play` as a player starts it, without set-up or build: the game's
# folder from the build tree given, 90 frames, frame 80 dumped to a path
# relative to the folder it was started in. It must end with status 0, log no
# error, and leave a landscape dump that is not blank (a grid of pixels holds
# more than one colour: a frame of one colour is a screen nothing was drawn
# on); PROBES, when set, lists pixels "X,Y:R,G,B" it must also hold
# (png_probe's list), or several such lists separated by '|' of which it must
# hold one (a screen that arrives in real time may not be up yet: the one
# before it, or it). Headless unless WINDOW=1, which runs it in a window
# (under xvfb-run when there is no display; exit 77, skipped, when neither
# exists).
#   run_velto_play.sh VELTO BUILD_TREE WORK PNG_PROBE
set -u
velto=$1 tree=$2 work=$3 probe=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
run=()
if [ "${WINDOW:-0}" = 1 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    if ! command -v xvfb-run >/dev/null 2>&1; then
      echo "SKIP: no display and no xvfb-run"
      exit 77
    fi
    run=(xvfb-run -a -s "-screen 0 800x800x24")
  fi
else
  unset DISPLAY WAYLAND_DISPLAY
fi
# The player home is the test's own: nothing touches the user's progress.
VELTO_BUILD_DIR=$tree "${run[@]}" "$velto" play --no-build --frames 90 --dump-frame 80:play.png --home home \
  >out.txt 2>&1
status=$?
grep -v '^GL_' out.txt
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; exit 1; }
if grep -qE '^\[(Error|Assert|Exception)\] ' out.txt; then
  echo "FAIL: the log holds an error"
  exit 1
fi
if [ "${WINDOW:-0}" = 1 ] && ! grep -q -- '-> SDL window' out.txt; then
  echo "FAIL: no window was opened"
  exit 1
fi
[ -f play.png ] || { echo "FAIL: no play.png in the folder the launcher was started in"; exit 1; }
# PNG signature, then IHDR: width and height (big-endian).
# shellcheck disable=SC2207
bytes=($(od -An -tu1 -N24 play.png))
width=$(( (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19] ))
height=$(( (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23] ))
[ "${width}x${height}" = 480x320 ] || { echo "FAIL: play.png is ${width}x${height}, expected 480x320"; exit 1; }
points=()
for ((y = 8; y < 320; y += 16)); do
  for ((x = 8; x < 480; x += 16)); do
    points+=("$x,$y")
  done
done
colours=$("$probe" play.png "${points[@]}" | awk '{ print $2, $3, $4 }' | sort -u | wc -l)
[ "$colours" -ge 2 ] || { echo "FAIL: play.png is blank (one colour)"; exit 1; }
echo "play.png: $colours colours on a grid of ${#points[@]} pixels"
if [ -n "${PROBES:-}" ]; then
  IFS='|' read -r -a screens <<<"$PROBES"
  held=""
  for screen in "${screens[@]}"; do
    # shellcheck disable=SC2086
    if "$probe" play.png $screen >probe.txt; then
      held=$screen
      break
    fi
    cat probe.txt
  done
  [ -n "$held" ] || { echo "FAIL: pixel probes (play.png holds none of the screens probed)"; exit 1; }
  echo "play.png holds: $held"
fi
echo PASS
