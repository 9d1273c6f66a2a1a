#!/usr/bin/env bash
# velto-data and velto-player started in a folder and given only paths
# relative to it: the data folder, the game assembly and a frame dump all
# land there, although the engine works in the data folder once it runs.
#   run_relative_paths.sh PLAYER DATA_TOOL WORK ASSEMBLY
# ASSEMBLY: a game assembly with the class FrameCountProbe, VeltoEngine.dll beside it.
set -u
player=$1 datatool=$2 work=$3 assembly=$4
rm -rf "$work" && mkdir -p "$work/scripts" && cd "$work" || exit 1
cp "$assembly" "$(dirname "$assembly")/VeltoEngine.dll" scripts/ || exit 1
name=$(basename "$assembly")
"$datatool" player-folder game --script FrameCountProbe "scripts/$name" >builder.txt 2>&1
status=$?
cat builder.txt
[ "$status" = 0 ] || { echo "FAIL: the data builder exited with $status"; exit 1; }
for file in game/Data/mainData game/Data/Managed/"$name"; do
  [ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
done
"$player" --data game --home home --headless --frames 5 --clock step:0.0333 --dump-frame 3:frame.png >player.txt 2>&1
status=$?
cat player.txt
[ "$status" = 0 ] || { echo "FAIL: the player exited with $status"; exit 1; }
grep -q "\[probe\] quit after 5 updates" player.txt || { echo "FAIL: the scene script did not run"; exit 1; }
[ -f frame.png ] || { echo "FAIL: no frame.png in the start folder"; find . -name frame.png; exit 1; }
echo PASS
