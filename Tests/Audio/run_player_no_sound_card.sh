#!/usr/bin/env bash
# Runs velto-player where OpenAL's ALSA backend finds no sound card (an empty
# ALSA configuration names no default device, on any machine): the player
# prints none of ALSA's or OpenAL's own lines, and says once that it runs
# without sound.
#   run_player_no_sound_card.sh PLAYER DATA_TOOL WORK
set -u
player=$1 datatool=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home"
"$datatool" player-folder "$work/game" >/dev/null || { echo "FAIL: the data builder failed"; exit 1; }
ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH=/dev/null "$player" --headless --data "$work/game" --home "$work/home" \
  --frames 3 >"$work/out.txt" 2>&1
status=$?
grep -v '^GL_' "$work/out.txt"
[ "$status" = 0 ] || { echo "FAIL: velto-player exited with $status"; exit 1; }
if grep -Eq '^ALSA lib|^AL lib|ALSOFT' "$work/out.txt"; then
  echo "FAIL: ALSA's or OpenAL's own lines were printed"
  exit 1
fi
count=$(grep -c 'running without sound' "$work/out.txt")
[ "$count" = 1 ] || { echo "FAIL: $count lines say the player runs without sound, expected 1"; exit 1; }
echo PASS
