#!/usr/bin/env bash
# `./velto play` against a stand-in build tree: the player it starts, from
# which folder, with which options added, and the set-up and build it runs
# first unless told not to. The stand-in player and the stand-in bash and
# cmake (first on PATH) write what they were given to WORK/calls.txt.
#   check_velto_play.sh VELTO WORK
set -u
velto=$1 work=$2
rm -rf "$work" && mkdir -p "$work/tree" "$work/bin" "$work/caller" || exit 1
cat >"$work/tree/velto-player" <<EOF
#!/bin/sh
{ echo "player in \$PWD"; for a in "\$@"; do echo "  \$a"; done; } >>"$work/calls.txt"
EOF
for tool in bash cmake; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.txt"\n' "$tool" "$work" >"$work/bin/$tool"
done
chmod +x "$work/tree/velto-player" "$work/bin/bash" "$work/bin/cmake"

failed=0
# check NAME DISPLAY EXPECTED ARGS...: runs the launcher from WORK/caller
# with DISPLAY set to the value ("" for none) and compares the calls.
check() {
  local name=$1 display=$2 expected=$3
  shift 3
  rm -f "$work/calls.txt"
  (
    cd "$work/caller" || exit 1
    unset WAYLAND_DISPLAY
    if [ -n "$display" ]; then export DISPLAY=$display; else unset DISPLAY; fi
    PATH="$work/bin:$PATH" VELTO_BUILD_DIR="$work/tree" /bin/bash "$velto" play "$@"
  )
  local status=$?
  local got
  got=$(cat "$work/calls.txt" 2>/dev/null)
  if [ "$status" != 0 ] || [ "$got" != "$expected" ]; then
    echo "FAIL: $name (status $status)"
    echo "expected:"
    echo "$expected"
    echo "got:"
    echo "$got"
    failed=1
  fi
}

tree=$work/tree
caller=$work/caller
# The game's first keyboard model (Tools/GameContent/GameLiterals.table).
model=iPad

check "headless: --data first, the options unchanged, from the caller's folder" "" \
  "player in $caller
  --data
  $tree/game
  --frames
  90
  --dump-frame
  80:play.png" \
  --no-build --frames 90 --dump-frame 80:play.png

check "a display: the keyboard model added" ":7" \
  "player in $caller
  --data
  $tree/game
  --device-model
  $model
  --frames
  3" \
  --no-build --frames 3

check "a display, but --headless asked for: no model" ":7" \
  "player in $caller
  --data
  $tree/game
  --headless" \
  --no-build --headless

# The player takes the last of a repeated option: the user's.
check "the user's --data and --device-model come after the added ones" ":7" \
  "player in $caller
  --data
  $tree/game
  --device-model
  $model
  --device-model
  Mac
  --data
  my game" \
  --no-build --device-model Mac --data "my game"

check "without --no-build: set-up and build first" "" \
  "bash Tools/setup.sh
cmake --preset default
cmake --build --preset default -j $(nproc 2>/dev/null || echo 2)
player in $caller
  --data
  $tree/game
  --frames
  1" \
  --frames 1

# Nothing built yet: a message naming the missing player and the command to
# run, status 1, and no player started.
rm -rf "$work/empty" && mkdir -p "$work/empty"
rm -f "$work/calls.txt"
message=$(cd "$work/caller" && VELTO_BUILD_DIR="$work/empty" /bin/bash "$velto" play --no-build --frames 1 2>&1)
status=$?
if [ "$status" != 1 ] || [ -e "$work/calls.txt" ] || [[ "$message" != *"$work/empty/velto-player is missing"* ]] ||
  [[ "$message" != *"run ./velto play (without --no-build)"* ]]; then
  echo "FAIL: --no-build with nothing built (status $status)"
  echo "$message"
  failed=1
fi

[ "$failed" = 0 ] || exit 1
echo PASS
