#!/usr/bin/env bash
# The player's pause and resume signals on the stepped clock. The input file
# pauses the player at frame 10 and holds nothing after, so only a signal can
# resume it; SIGUSR1 then pauses it from the host too, and SIGUSR2 resumes it.
# While paused the player waits: it spends (next to) no CPU and counts no
# frames, so the frames it reports, and the updates its script counts, are
# the same whether the pause lasts no time or half a second, and the run ends
# at --frames with status 0.
#   run_player_signals.sh PLAYER DATA_TOOL WORK ASSEMBLY
# ASSEMBLY: a game assembly with the class FrameCountProbe, VeltoEngine.dll beside it.
set -u
player=$1 datatool=$2 work=$3 assembly=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
"$datatool" player-folder "$work/game" --script FrameCountProbe "$assembly" >/dev/null ||
  { echo "FAIL: the data builder failed"; exit 1; }
printf '10 resign\n' >"$work/input.txt"

pid=
# Waits until the player's output holds the text COUNT times; fails when the
# player ends first (a condition, not a time: the limit only stops a hang).
wait_for() {
  local text=$1 count=$2 out=$3 tries=0
  while [ "$(grep -cF -- "$text" "$out")" -lt "$count" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "FAIL: the player ended before printing '$text' $count times"
      return 1
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 6000 ] || { echo "FAIL: no '$text' after 60 s"; return 1; }
    sleep 0.01
  done
}
# The process's user and system CPU ticks so far.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$pid/stat") || return 1
  # After the command name the state (field 3) comes first: utime (field 14)
  # and stime (15) are the 12th and 13th words.
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  echo $((${12} + ${13}))
}

# One run with a pause of PAUSE seconds; its frames and counts go to WORK/NAME.txt.
run() {
  local name=$1 pause=$2 out="$work/$1.out"
  rm -rf "$work/home" && mkdir -p "$work/home"
  "$player" --data "$work/game" --home "$work/home" --headless --frames 30 --clock step:0.0333 --trace-touches \
    --input "$work/input.txt" >"$out" 2>&1 &
  pid=$!
  wait_for "-> applicationDidResignActive()" 1 "$out" || return 1
  kill -USR1 "$pid"
  wait_for "-> applicationDidResignActive()" 2 "$out" || return 1
  if [ "$pause" != 0 ]; then
    local before after ticks
    before=$(cpu_ticks) || return 1
    sleep "$pause"
    after=$(cpu_ticks) || return 1
    ticks=$((after - before))
    # Spinning would take all of the window's $(getconf CLK_TCK) * pause ticks.
    echo "CPU ticks over ${pause} s paused: $ticks"
    [ "$ticks" -le 5 ] || { echo "FAIL: the paused player used $ticks CPU ticks in ${pause} s"; return 1; }
  fi
  kill -USR2 "$pid"
  wait "$pid"
  local status=$?
  [ "$status" = 0 ] || { cat "$out"; echo "FAIL: exit status $status"; return 1; }
  grep -E '^(-> touches|-> application|\[probe\])' "$out" >"$work/$name.txt"
}

run short 0 || exit 1
run long 0.5 || exit 1
cat "$work/long.txt"
# Frame 10 is the input file's pause, frame 11 takes SIGUSR1, frame 12 SIGUSR2.
expected="-> touches 9: none
-> applicationDidResignActive()
-> applicationDidResignActive()
-> applicationDidBecomeActive()
-> touches 12: none"
case "$(cat "$work/long.txt")" in
  *"$expected"*) ;;
  *) echo "FAIL: the pause is not frames 10 and 11 with frame 12 next"; exit 1 ;;
esac
grep -qxF "[probe] quit after 28 updates" "$work/long.txt" || { echo "FAIL: not 28 updates"; exit 1; }
cmp -s "$work/short.txt" "$work/long.txt" || { diff "$work/short.txt" "$work/long.txt"; echo "FAIL: the pause's length shows"; exit 1; }
echo PASS
