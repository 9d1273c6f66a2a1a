#!/usr/bin/env bash
# The player's pause and resume signals on the stepped clock. The input file
# pauses the player at frame 10 and holds nothing after, so only a signal can
# resume it; SIGUSR1 then pauses it from the host too, and SIGUSR2 resumes it.
# While paused the player waits: it spends (next to) no CPU and counts no
# frames, so the frames it reports, and the updates its script counts, are
# the same whether the pause lasts no time or half a second, and the run ends
# at --frames with status 0. Headless, its main thread sleeps through the
# pause in one wait: it wakes at most a few times, however long the pause.
# In a window (WINDOW=1) the waiting thread wakes at the display's pace to
# serve the window's events, and a pause still lasts until SIGUSR2.
# Then the signals that come while the player sets itself up: SIGUSR1 and
# SIGTERM sent while it reads its input file (a FIFO the test holds open)
# are taken by its first frame, which ends it through the terminate path
# with status 0.
#   run_player_signals.sh PLAYER DATA_TOOL WORK ASSEMBLY
# ASSEMBLY: a game assembly with the class FrameCountProbe, VeltoEngine.dll beside it.
# WINDOW=1: in a window, on Xvfb when there is no display (exit 77, skipped,
# when there is neither).
set -u
player=$1 datatool=$2 work=$3 assembly=$4
rm -rf "$work" && mkdir -p "$work" || exit 1

pid= xvfb=
# Whatever way the script ends, no player (paused, say) and no display of its own outlive it.
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
}
trap cleanup EXIT

mode=(--headless)
if [ "${WINDOW:-0}" = 1 ]; then
  mode=()
  if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: no display and no Xvfb"; exit 77; }
    # Xvfb picks a free display and writes its number once it is ready.
    Xvfb -displayfd 3 -screen 0 800x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    tries=0
    until [ -s "$work/display" ]; do
      kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
      tries=$((tries + 1))
      [ "$tries" -lt 3000 ] || { echo "FAIL: Xvfb named no display in 30 s"; exit 1; }
      sleep 0.01
    done
    export DISPLAY=":$(head -n 1 "$work/display")"
  fi
fi

"$datatool" player-folder "$work/game" --script FrameCountProbe "$assembly" >/dev/null ||
  { echo "FAIL: the data builder failed"; exit 1; }
printf '10 resign\n' >"$work/input.txt"

# Waits until the player's output holds the text COUNT times; fails when the
# player ends first (a condition, not a time: the limit only stops a hang).
# Counted from standard input: the output may not exist yet (the shell
# that starts the player opens it), and a count of nothing is 0, not an
# error that would end the wait at once.
wait_for() {
  local text=$1 count=$2 out=$3 tries=0
  while [ "$(cat "$out" 2>/dev/null | grep -cF -- "$text")" -lt "$count" ]; do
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
# How often the main thread (its task has the process's number) has been
# taken off the processor so far: each wake-up of a wait ends in one more.
switches() {
  awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }' "/proc/$pid/task/$pid/status"
}

# One run with a pause of PAUSE seconds; its frames and counts go to WORK/NAME.txt.
run() {
  local name=$1 pause=$2 out="$work/$1.out"
  rm -rf "$work/home" && mkdir -p "$work/home"
  "$player" --data "$work/game" --home "$work/home" "${mode[@]}" --frames 30 --clock step:0.0333 --trace-touches \
    --input "$work/input.txt" >"$out" 2>&1 &
  pid=$!
  wait_for "-> applicationDidResignActive()" 1 "$out" || return 1
  kill -USR1 "$pid"
  wait_for "-> applicationDidResignActive()" 2 "$out" || return 1
  if [ "$pause" != 0 ]; then
    local before after ticks woken
    before=$(cpu_ticks) || return 1
    woken=$(switches) || return 1
    sleep "$pause"
    after=$(cpu_ticks) || return 1
    woken=$(($(switches) - woken)) || return 1
    ticks=$((after - before))
    # Spinning would take all of the window's $(getconf CLK_TCK) * pause ticks.
    echo "CPU ticks over ${pause} s paused: $ticks"
    [ "$ticks" -le 5 ] || { echo "FAIL: the paused player used $ticks CPU ticks in ${pause} s"; return 1; }
    # A wait that polls wakes hundreds of times in half a second.
    echo "main thread wake-ups over ${pause} s paused: $woken"
    if [ "${#mode[@]}" != 0 ] && [ "$woken" -gt 3 ]; then
      echo "FAIL: the paused player's main thread woke $woken times in ${pause} s"
      return 1
    fi
  fi
  kill -USR2 "$pid"
  wait "$pid"
  local status=$?
  pid=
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

# Signals during the set-up: the player opens the FIFO to read its input
# before it sets up anything else, and reads on until the test closes it.
# The test holds it open (read and write, so that opening it waits for
# no one) and sends the signals once the player has it open.
rm -rf "$work/home" && mkdir -p "$work/home"
mkfifo "$work/input.fifo" || exit 1
exec 3<>"$work/input.fifo"
"$player" --data "$work/game" --home "$work/home" "${mode[@]}" --frames 30 --clock step:0.0333 \
  --input "$work/input.fifo" >"$work/setup.out" 2>&1 3>&- &
pid=$!
tries=0
# The player itself, not the shell that starts it: that one holds the
# FIFO too until it applies the redirections, and dies of a signal.
until [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$player")" ] &&
  ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "$work/input.fifo"; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/setup.out"; echo "FAIL: the player ended before reading its input"; exit 1; }
  tries=$((tries + 1))
  [ "$tries" -lt 6000 ] || { echo "FAIL: the player did not open its input in 60 s"; exit 1; }
  sleep 0.01
done
kill -USR1 "$pid"
kill -TERM "$pid"
printf '# nothing scripted\n' >&3
exec 3>&-
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || { cat "$work/setup.out"; echo "FAIL: signals during the set-up: exit status $status"; exit 1; }
# (A window's first focus may make the player active in between.)
grep -E '^-> application' "$work/setup.out" | grep -vxF -- '-> applicationDidBecomeActive()' >"$work/setup.txt"
expected="-> applicationDidFinishLaunching()
-> applicationDidResignActive()
-> applicationWillTerminate()"
[ "$(cat "$work/setup.txt")" = "$expected" ] ||
  { cat "$work/setup.out"; echo "FAIL: signals during the set-up are not a pause and the terminate path"; exit 1; }
echo PASS
