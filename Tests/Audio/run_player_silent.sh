#!/usr/bin/env bash
# Runs velto-player on a builder-made folder holding an audio clip (streamed
# from the side file) on a machine where OpenAL opens no device: the audio
# manager must fall back to the kit's no-sound output without a set-up line.
#   run_player_silent.sh PLAYER DATA_TOOL WORK
set -u
player=$1 datatool=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home"
# A 16-bit mono WAV of 1024 silent frames at 44100 Hz.
{
  printf 'RIFF\x24\x08\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00'
  printf 'data\x00\x08\x00\x00'
  head -c 2048 /dev/zero
} >"$work/silence.wav"
"$datatool" player-folder "$work/game" --sound "$work/silence.wav" 2 >/dev/null ||
  { echo "the data builder failed"; exit 1; }
[ -s "$work/game/Data/mainData.streamingResourceImage" ] || { echo "no streaming side file"; exit 1; }
ALSOFT_DRIVERS=velto-no-such-backend "$player" --headless --data "$work/game" --home "$work/home" --frames 10 \
  >"$work/out.txt" 2>&1
status=$?
grep -v '^GL_' "$work/out.txt"
if [ "$status" != 0 ]; then
  echo "velto-player exited with $status"
  exit 1
fi
if grep -q "FMOD failed" "$work/out.txt"; then
  echo "an audio set-up line was printed"
  exit 1
fi
exit 0
