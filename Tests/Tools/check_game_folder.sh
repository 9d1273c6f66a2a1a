#!/usr/bin/env bash
# velto-data game-folder: two runs (with the test scenes) write the same
# bytes in every file; the dump of mainData shows the game's settings and of
# the last scene the rig on the flat test course; refused options exit 2 and
# write nothing.
#   check_game_folder.sh VELTO_DATA WORK
set -u
tool=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
"$tool" game-folder "$work/first" --test-scenes >/dev/null 2>&1 || fail "the first run"
"$tool" game-folder "$work/second" --test-scenes >/dev/null 2>&1 || fail "the second run"
diff -r "$work/first" "$work/second" >/dev/null || fail "two runs differ: $(diff -rq "$work/first" "$work/second")"
cmp -s "$work/first-layout.txt" "$work/second-layout.txt" || fail "the two runs' layout files differ"
# The content bundle beside the folder: a web-stream container, the same bytes in both runs.
bundle=content_ios_52.bundled
[ "$(head -c 8 "$work/first-content/$bundle" 2>/dev/null)" = VeltoWeb ] || fail "no content bundle beside the folder"
cmp -s "$work/first-content/$bundle" "$work/second-content/$bundle" || fail "the two runs' bundles differ"
dump=$("$tool" dump "$work/first/Data/mainData" 2>&1) || fail "dump"
for line in 'defaultScreenOrientation 3 autorotate 0 0 1 1' 'tag "UICamera"' 'layer 8 "Rider"' 'layer 9 "Bike"' \
  'layer 10 "Ground"' 'fixedDeltaTime 0.02' 'gravity 0 -9.81 0' 'solverIterations 20' \
  'layer 8 collides 0xfffffdff' 'layer 9 collides 0xfffffeff' 'gameObject "Main Camera" layer 0 active 1 parent none' \
  'script "SpriteText" gameObject "Sheet Text"'; do
  case "$dump" in *"$line"*) ;; *) fail "the dump lacks '$line'" ;; esac
done
# The last scene, the flat test course: the rig's tree and scripts.
last=$(ls "$work/first/Data" | grep -E '^level[0-9]+$' | sort -V | tail -1)
dump=$("$tool" dump "$work/first/Data/$last" 2>&1) || fail "dump $last"
for line in 'gameObject "Bike and Rider" layer 0 active 1 parent none' 'gameObject "Frame" layer 9 active 1 parent "Bike"' \
  'gameObject "Rear Wheel" layer 9 active 1 parent "Frame"' 'gameObject "Torso" layer 8 active 1 parent "Rider"' \
  'script "BikeBodyController" gameObject "Frame"' 'script "RiderController" gameObject "Rider"' \
  'gameObject "Ground" layer 10 active 1 parent none'; do
  case "$dump" in *"$line"*) ;; *) fail "the dump of $last lacks '$line'" ;; esac
done
# A level: its controller, rig, lines, markers, cameras and ground colliders.
dump=$("$tool" dump "$work/first/Data/level3" 2>&1) || fail "dump level3"
for line in 'script "InGameController" gameObject "In-Game Controller"' 'script "BikeBodyController" gameObject "Frame"' \
  'script "StartLine" gameObject "Start Line"' 'gameObject "Start Marker" layer 0 active 1 parent "Start Line"' \
  'script "FinishLine" gameObject "Finish Line"' 'gameObject "Finish Marker" layer 0 active 1 parent "Finish Line"' \
  'gameObject "Main Camera" layer 0 active 1' 'gameObject "HUD Camera" layer 0 active 1' \
  'script "UIManager" gameObject "UI Camera"' 'script "TriggerHudText" gameObject "Caption"' \
  'script "ScoreBoard" gameObject "Score Board"' 'gameObject "Ground 1" layer 10 active 1 parent none' \
  'class 64 MeshCollider'; do
  case "$dump" in *"$line"*) ;; *) fail "the dump of level3 lacks '$line'" ;; esac
done
# Refused: each exits 2 with a message and writes no folder.
touch "$work/a-file"
refuse() {
  local out status
  out=$("$tool" game-folder "$@" 2>&1)
  status=$?
  [ "$status" = 2 ] || fail "exit $status for: $*"
  [ -n "$out" ] || fail "no message for: $*"
}
for base in "ftp://example.org/x" "http://" "https://exa mple.org" $'https://example.org/\x01' "file:///etc" "" "/tmp"; do
  refuse "$work/refused" --bundle-base "$base"
done
refuse "$work/refused" --start no-such-scene
# The test scenes only with --test-scenes.
refuse "$work/refused" --start flat-test
refuse "$work/a-file"
[ ! -e "$work/refused" ] && [ ! -e "$work/refused-content" ] || fail "a refused run wrote $work/refused"
[ -f "$work/a-file" ] && [ ! -s "$work/a-file" ] || fail "the file given as DIR was changed"
"$tool" game-folder "$work/based" --bundle-base "https://cdn.example.org/game" >/dev/null 2>&1 || fail "a good base"
grep -q "https://cdn.example.org/game" "$work/based/Data/sharedassets0.assets" || fail "the base is not stored"
"$tool" game-folder "$work/tests" --test-scenes --start flat-test >/dev/null 2>&1 || fail "a test scene first"
# A level first: the player starts there.
"$tool" game-folder "$work/level" --start Course32 >/dev/null 2>&1 || fail "a level first"
"$tool" dump "$work/level/Data/mainData" 2>&1 | grep -q 'script "InGameController"' || fail "the level is not the first scene"
echo PASS
