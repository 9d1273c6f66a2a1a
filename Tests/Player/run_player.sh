#!/usr/bin/env bash
# Runs velto-player on a folder the data builder made, with an optional
# scripted input file, and checks its exit status, the lines it printed (in
# order) and the size of the PNG it was asked to dump.
#   run_player.sh PLAYER DATA_TOOL WORK STATUS "BUILDER ARGS" "PLAYER ARGS" "INPUT" "PNG" [LINE...]
# The player marks each log entry with its severity ("[Error] ", ...): an
# error, assert or exception entry whose first line holds none of the LINEs
# (each line of each) fails the run, so a fault a script logs is not missed
# where no probed pixel shows it.
# BUILDER ARGS "none": an empty Data folder instead of a built one; starting
# with "game-folder": the game's folder (velto-data game-folder) with the rest
# as its options; otherwise player-folder's options.
# INPUT: the input file's text ('' for none; '\n' separates lines).
# PNG: "WxH" of WORK/out.png (which --dump-frame K:@OUT@ names), or "-";
# OUT_PNG (relative to WORK) checks another file instead; PROBES (with
# PNG_PROBE naming the png_probe program) lists pixels "X,Y:R,G,B" (y from the
# bottom) that must hold those colours within 8 per channel; PROBES2 lists
# pixels of a second dump of the same run, OUT_PNG2 (relative to WORK).
# PROBE_DUMPS checks several dumps of one run instead: entries "FILE=PROBES"
# separated by '|', FILE relative to WORK (which @WORK@ in the player
# arguments names) and each of size PNG. ABSENT lists texts, separated by '|',
# that must not appear in what the player printed.
# HOME_PREFS: the home's preferences file before the run ('\n' and '\t'
# escapes); without it the home is empty.
# Exits 77 (skipped) when WINDOW=1 is set and there is neither a display nor xvfb-run.
set -u
player=$1 datatool=$2 work=$3 want=$4 builderArgs=$5 playerArgs=$6 input=$7 png=$8
shift 8
rm -rf "$work" && mkdir -p "$work/home"
if [ -n "${HOME_PREFS:-}" ]; then
  mkdir -p "$work/home/Preferences" && printf '%b' "$HOME_PREFS" >"$work/home/Preferences/playerprefs.txt" || exit 1
fi
if [ "${builderArgs%% *}" = "game-folder" ]; then
  # The game's own folder, from the content generator.
  # shellcheck disable=SC2086
  "$datatool" game-folder "$work/game" ${builderArgs#game-folder} >/dev/null || { echo "the data builder failed"; exit 1; }
elif [ "$builderArgs" != "none" ]; then
  # shellcheck disable=SC2086
  "$datatool" player-folder "$work/game" $builderArgs >/dev/null || { echo "the data builder failed"; exit 1; }
else
  mkdir -p "$work/game/Data"
fi
if [ -n "$input" ]; then
  printf '%b\n' "$input" >"$work/input.txt"
  playerArgs="$playerArgs --input $work/input.txt"
fi
playerArgs=${playerArgs//@OUT@/$work/out.png}
playerArgs=${playerArgs//@WORK@/$work}
run=()
if [ "${WINDOW:-0}" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIP: no display and no xvfb-run"
    exit 77
  fi
  run=(xvfb-run -a -s "-screen 0 800x800x24")
fi
# shellcheck disable=SC2086
"${run[@]}" "$player" --data "$work/game" --home "$work/home" $playerArgs >"$work/out.txt" 2>&1
status=$?
grep -v '^GL_' "$work/out.txt"
if [ "$status" != "$want" ]; then
  echo "FAIL: exit status $status, expected $want"
  exit 1
fi
declared=()
for line in "$@"; do
  while IFS= read -r part; do
    [ -n "$part" ] && declared+=("$part")
  done <<<"$line"
done
undeclared=0
while IFS= read -r entry; do
  found=0
  for part in "${declared[@]+"${declared[@]}"}"; do
    case "$entry" in *"$part"*) found=1; break ;; esac
  done
  if [ "$found" = 0 ]; then
    echo "FAIL: an undeclared entry: '$entry'"
    undeclared=1
  fi
done < <(grep -E '^\[(Error|Assert|Exception)\] ' "$work/out.txt")
[ "$undeclared" = 0 ] || exit 1
rest=$(cat "$work/out.txt")
for line in "$@"; do
  case "$rest" in
    *"$line"*) rest=${rest#*"$line"} ;;
    *) echo "FAIL: missing (or out of order): '$line'"; exit 1 ;;
  esac
done
if [ -n "${ABSENT:-}" ]; then
  IFS='|' read -r -a absent <<<"$ABSENT"
  for text in "${absent[@]}"; do
    if grep -qF -- "$text" "$work/out.txt"; then
      echo "FAIL: printed: '$text'"
      exit 1
    fi
  done
fi
# The PNG at $1 is 8-bit RGB of the size $png.
check_png() {
  [ -f "$1" ] || { echo "FAIL: no $1"; return 1; }
  # PNG signature, then IHDR: width and height (big-endian), depth 8, colour type 2 (RGB).
  # shellcheck disable=SC2207
  local bytes=($(od -An -tu1 -N26 "$1"))
  local sig="${bytes[1]} ${bytes[2]} ${bytes[3]}"
  local width=$(( (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19] ))
  local height=$(( (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23] ))
  [ "$sig" = "80 78 71" ] || { echo "FAIL: $1 is not a PNG"; return 1; }
  [ "${width}x${height}" = "$png" ] || { echo "FAIL: $1 is ${width}x${height}, expected $png"; return 1; }
  [ "${bytes[24]} ${bytes[25]}" = "8 2" ] || { echo "FAIL: $1 is not 8-bit RGB"; return 1; }
}
if [ -n "${PROBE_DUMPS:-}" ]; then
  IFS='|' read -r -a dumps <<<"$PROBE_DUMPS"
  for dump in "${dumps[@]}"; do
    file=${dump%%=*} probes=${dump#*=}
    check_png "$work/$file" || exit 1
    # shellcheck disable=SC2086
    "$PNG_PROBE" "$work/$file" $probes || { echo "FAIL: pixel probes of $file"; exit 1; }
  done
elif [ "$png" != "-" ]; then
  pngPath="$work/${OUT_PNG:-out.png}"
  check_png "$pngPath" || exit 1
  if [ -n "${PROBES:-}" ]; then
    # shellcheck disable=SC2086
    "$PNG_PROBE" "$pngPath" $PROBES || { echo "FAIL: pixel probes"; exit 1; }
  fi
  if [ -n "${PROBES2:-}" ]; then
    # shellcheck disable=SC2086
    "$PNG_PROBE" "$work/$OUT_PNG2" $PROBES2 || { echo "FAIL: pixel probes of $OUT_PNG2"; exit 1; }
  fi
fi
echo PASS
