#!/usr/bin/env bash
# Runs velto-player on a folder the data builder made and checks its exit
# status and the lines it printed, in order.
#   run_player.sh PLAYER DATA_TOOL WORK STATUS "BUILDER ARGS" "PLAYER ARGS" [LINE...]
set -u
player=$1 datatool=$2 work=$3 want=$4 builderArgs=$5 playerArgs=$6
shift 6
rm -rf "$work" && mkdir -p "$work/home"
if [ "$builderArgs" != "none" ]; then
  # shellcheck disable=SC2086
  "$datatool" player-folder "$work/game" $builderArgs || { echo "the data builder failed"; exit 1; }
else
  mkdir -p "$work/game/Data"
fi
# shellcheck disable=SC2086
"$player" --data "$work/game" --home "$work/home" $playerArgs >"$work/out.txt" 2>&1
status=$?
cat "$work/out.txt" | grep -v '^GL_'
if [ "$status" != "$want" ]; then
  echo "FAIL: exit status $status, expected $want"
  exit 1
fi
# Each expected line must appear, after the one before it.
rest=$(cat "$work/out.txt")
for line in "$@"; do
  case "$rest" in
    *"$line"*) rest=${rest#*"$line"} ;;
    *) echo "FAIL: missing (or out of order): '$line'"; exit 1 ;;
  esac
done
echo PASS
