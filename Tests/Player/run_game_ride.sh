#!/usr/bin/env bash
# A scripted ride through the game on a fresh player home, headless on the
# stepped clock: taps on play and on level 1 in the menu, then one finger
# held on the accelerator until the last frame (game_run.py makes the input
# from the layout file beside the game folder and names the frames to dump).
#   run_game_ride.sh KIND PLAYER GAME_DIR LITERALS_TABLE WORK
# KIND is one of:
# ride: level 1 (or the one RIDE_OPTIONS' --level names) ridden to the
#   finish; dumps menu, levels, mid and finish (the last frame). Its result
#   must be in the preferences and its score on the leaderboard (game_run.py
#   check finished, given the same --level in CHECK_OPTIONS).
# crash: the same with full left lean until the rider falls, then a tap on
#   retry; dumps menu, levels, the tumbles RIDE_OPTIONS' --tumble names,
#   crash and retried (the last frame). Nothing may be stored for level 1 nor
#   reach the leaderboard.
# checkpoint: on a home with level 6 finished, level 7 ridden past its first
#   checkpoint, then paused and restarted; dumps menu, levels, passed and
#   restored (the last frame). Nothing may be stored for level 1.
# rollin: on a home whose highest finished level is SEED_HIGHEST (0-based),
#   the level game_run.py's --level names, ridden towards a gap, braked at
#   its lip and then ridden on (game_run.py input rollin); dumps menu,
#   levels and crash (the last frame). Nothing may be stored for level 1.
# resume: on such a home, the level ridden, braked and crawled past a
#   checkpoint into a gap's pit, resumed from the crash screen, crawled on
#   and ridden at full throttle (game_run.py input resume); dumps menu,
#   levels, crash, resumed and beyond (the last frame). Nothing may be
#   stored for level 1.
# keys-crash, keys-finish: by keys alone as the device DEVICE_MODEL names,
#   headless (game_run.py input keys-crash, keys-finish): through the menus
#   into level 1, then into a crash and restarted from the crash screen
#   (on a home with three pages of levels, SEED_HIGHEST; dumps menu, paged,
#   levels, crash, moved and retried; nothing may be stored for level 1),
#   or to the finish and back to the menu from the finish screen (dumps
#   menu, levels, finish, moved and back; its result must be stored).
# pause: in a window (under xvfb-run without a display; exit 77, skipped,
#   when neither exists) as the device DEVICE_MODEL names: into level 1, then
#   Escape, Right twice and Return; dumps menu, levels, paused, moved (after
#   the two Rights) and back (the last frame). Nothing may be stored for level 1.
# Each dump NAME is compared with the probes in PROBES_NAME (png_probe's
# "X,Y:R,G,B" list; PNG_PROBE names the program); a dump without probes
# fails. RIDE_OPTIONS: further options of game_run.py input (frames of the
# menu and the transitions). TWICE=1 (ride): a second ride on another fresh
# home beside the first must store the same best-time bits. SEED_PREFS: the
# home's preferences file before the ride (printf escapes). AGAIN=1 (ride):
# the same ride first, undumped, on the same home, so that the dumped one is
# an identical second ride: it must leave the preferences and the score store
# as the first left them. CHECK_OPTIONS: further options of game_run.py
# check. DEVICE_MODEL (headless kinds): the device model the player
# reports. The run must end with status 0 and log no error, assert or
# exception entry.
set -u
kind=$1 player=$2 game=$3 literals=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
step=0.0333
layout="$game-layout.txt"
rm -rf "$work" && mkdir -p "$work/home" || exit 1
if [ "$kind" = checkpoint ]; then
  mkdir -p "$work/home/Preferences" &&
    python3 "$here/game_run.py" seed "$work/home/Preferences/playerprefs.txt" "$literals" 5 || exit 1
elif [ -n "${SEED_HIGHEST:-}" ]; then
  mkdir -p "$work/home/Preferences" &&
    python3 "$here/game_run.py" seed "$work/home/Preferences/playerprefs.txt" "$literals" "$SEED_HIGHEST" || exit 1
# SEED_PREFS: the home's preferences file before the ride ('\n' and '\t' escapes).
elif [ -n "${SEED_PREFS:-}" ]; then
  mkdir -p "$work/home/Preferences" && printf '%b' "$SEED_PREFS" >"$work/home/Preferences/playerprefs.txt" || exit 1
fi
# shellcheck disable=SC2086
python3 "$here/game_run.py" input "$kind" "$layout" "$work/input.txt" --step "$step" ${RIDE_OPTIONS:-} \
  >"$work/frames.txt" || { echo "FAIL: no scripted input from $layout"; exit 1; }
cat "$work/frames.txt"
names=() dumps=() last=0
while read -r name frame; do
  if [ "$name" = frames ]; then
    last=$frame
  else
    names+=("$name")
    dumps+=(--dump-frame "$frame:$work/$name.png")
  fi
done <"$work/frames.txt"

# GLES=1: on OpenGL ES 1.1.
run=(--headless ${GLES:+--gles "$GLES"} ${DEVICE_MODEL:+--device-model "$DEVICE_MODEL"})
if [ "$kind" = pause ]; then
  run=(--device-model "${DEVICE_MODEL:?the pause ride needs DEVICE_MODEL}")
  if [ -z "${DISPLAY:-}" ]; then
    if ! command -v xvfb-run >/dev/null 2>&1; then
      echo "SKIP: no display and no xvfb-run"
      exit 77
    fi
    run=(xvfb-run -a -s "-screen 0 800x800x24" "$player" "${run[@]}")
  else
    run=("$player" "${run[@]}")
  fi
else
  run=("$player" "${run[@]}")
fi
ride() {
  local home=$1
  shift
  LANGUAGE=en "${run[@]}" --data "$game" --home "$home" --clock "step:$step" --input "$work/input.txt" \
    --frames "$last" "$@"
}
prefs="$work/home/Preferences/playerprefs.txt"
scores="$work/home/Preferences/gamecenter-scores.txt"
first=""
if [ "${AGAIN:-0}" = 1 ]; then
  first="$work/out0.txt"
  ride "$work/home" >"$first" 2>&1 || { grep -v '^GL_' "$first"; echo "FAIL: the first ride's exit status"; exit 1; }
  cp "$prefs" "$work/prefs-first.txt" && cp "$scores" "$work/scores-first.txt" || exit 1
fi
second=""
if [ "${TWICE:-0}" = 1 ]; then
  mkdir -p "$work/home2"
  ride "$work/home2" >"$work/out2.txt" 2>&1 &
  second=$!
fi
ride "$work/home" "${dumps[@]}" >"$work/out.txt" 2>&1
status=$?
grep -v '^GL_' "$work/out.txt"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
[ "$status" = 0 ] || fail "exit status $status"
again=""
if [ "${REPEAT:-0}" = 1 ]; then
  again="$work/out-again.txt"
  mkdir -p "$work/again/home"
  ride "$work/again/home" "${dumps[@]//"$work/"/"$work/again/"}" >"$again" 2>&1 ||
    { grep -v '^GL_' "$again"; fail "the ride again: its exit status"; }
  for name in "${names[@]}"; do
    if [ ! -f "$work/again/$name.png" ]; then
      fail "the ride again: no $name.png"
    elif ! cmp -s "$work/$name.png" "$work/again/$name.png"; then
      fail "the ride again drew $name.png otherwise"
    fi
  done
fi
if [ -n "$second" ]; then
  wait "$second"
  status2=$?
  [ "$status2" = 0 ] || { grep -v '^GL_' "$work/out2.txt"; fail "the second ride's exit status $status2"; }
fi
for out in ${first:+"$first"} "$work/out.txt" ${second:+"$work/out2.txt"} ${again:+"$again"}; do
  if grep -E '^\[(Error|Assert|Exception)\] ' "$out"; then
    fail "$(basename "$out") logs an error"
  fi
done
for name in "${names[@]}"; do
  probes_name="PROBES_$name"
  probes=${!probes_name:-}
  if [ ! -f "$work/$name.png" ]; then
    fail "no $name.png"
  elif [ -z "$probes" ] && [ "${REPEAT:-0}" = 1 ] && [ "${name#tumble}" != "$name" ]; then
    : # compared with the ride again above
  elif [ -z "$probes" ]; then
    fail "no probes for $name.png ($probes_name)"
  else
    # shellcheck disable=SC2086
    "$PNG_PROBE" "$work/$name.png" $probes || fail "pixel probes of $name.png"
  fi
done
expect=untouched
case "$kind" in ride | keys-finish) expect=finished ;; esac
# shellcheck disable=SC2086
python3 "$here/game_run.py" check "$expect" "$prefs" "$scores" "$layout" "$literals" ${CHECK_OPTIONS:-} ||
  fail "what the $kind stored"
if [ -n "$first" ]; then
  cmp "$work/prefs-first.txt" "$prefs" || fail "the second ride changed the preferences"
  cmp "$work/scores-first.txt" "$scores" || fail "the second ride changed the score store"
fi
if [ -n "$second" ]; then
  first_bits=$(python3 "$here/game_run.py" best-time "$prefs" "$literals")
  second_bits=$(python3 "$here/game_run.py" best-time "$work/home2/Preferences/playerprefs.txt" "$literals")
  echo "best times: $first_bits, $second_bits"
  [ "$first_bits" = "$second_bits" ] || fail "two rides stored different best times"
fi
[ "$failed" = 0 ] || exit 1
echo PASS
