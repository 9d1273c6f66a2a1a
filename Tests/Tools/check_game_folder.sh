#!/usr/bin/env bash
# velto-data game-folder: two runs (with the test scenes) write the same
# bytes in every file and the same layout file beside; every serialized file
# dumps without a log entry; the dump of mainData
# shows the game's settings and the loading scene with the run's persistent
# objects, of the second scene the menu, and of the last scene the rig on the
# flat test course; each level's pits hold their crash zones where its ground
# in the layout file puts the gaps; refused options exit 2 and write nothing.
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
cmp -s "$work/first-layout.txt" "$work/second-layout.txt" || fail "the two runs' layout files differ"
for name in menu.main.play menu.main.quit menu.levels.slot0 menu.levels.slot11 menu.settings.steering menu.dialog.yes \
  menu.credits.back menu.hidden; do
  grep -q "^rect $name " "$work/first-layout.txt" || fail "the layout file lacks $name"
done
# Every serialized file the generator writes dumps without a log entry (an
# entry ends with its "(Filename: ...)" line).
count=0
for file in "$work/first/Data/"*; do
  case "$file" in */Managed | *.streamingResourceImage) continue ;; esac
  out=$("$tool" dump "$file" 2>&1) || fail "dump $(basename "$file")"
  if grep -q '^(Filename: ' <<<"$out"; then
    fail "the dump of $(basename "$file") logs: $(grep -m1 -B2 '^(Filename: ' <<<"$out" | head -1)"
  fi
  count=$((count + 1))
done
[ "$count" -gt 60 ] || fail "only $count files dumped"
dump=$("$tool" dump "$work/first/Data/mainData" 2>&1) || fail "dump"
for line in 'defaultScreenOrientation 3 autorotate 0 0 1 1' 'tag "UICamera"' 'layer 8 "Rider"' 'layer 9 "Bike"' \
  'layer 10 "Ground"' 'fixedDeltaTime 0.02' 'gravity 0 -9.81 0' 'solverIterations 20' \
  'layer 8 collides 0xfffffdff' 'layer 9 collides 0xfffffeff' 'script "LoadingScreen" gameObject "UI Camera"' \
  'gameObject "GameCenterManager" layer 0 active 1 parent none' \
  'script "GameCenterManager" gameObject "GameCenterManager"' 'script "GameCenterClient" gameObject "Game Center Client"' \
  'script "GameBootstrap" gameObject "App"'; do
  case "$dump" in *"$line"*) ;; *) fail "the dump lacks '$line'" ;; esac
done
# The menu, the second scene: its navigator with the back key before the
# main panel's quit key, the panels, the decoration and the hidden trigger.
dump=$("$tool" dump "$work/first/Data/level0" 2>&1) || fail "dump the menu"
for line in 'gameObject "Main Camera" layer 0 active 1 parent none' 'script "UIManager" gameObject "UI Camera"' \
  'script "UIPanelNavigator" gameObject "Menu"' 'script "BackKeyHandler" gameObject "Menu"' \
  'script "QuitOnKey" gameObject "Main"' 'gameObject "Levels" layer 11 active 0 parent "Menu"' \
  'script "LevelGrid" gameObject "Level Grid"' 'script "SettingsScreen" gameObject "Settings"' \
  'script "ConfirmDialog" gameObject "Menu"' 'script "OpenUrlAction" gameObject "link"' \
  'script "SwipeSpinner" gameObject "Turntable"' 'script "IdleAnimationPlayer" gameObject "Rider"' \
  'script "HiddenTapTrigger" gameObject "Hidden Trigger"' 'script "LevelCompleter" gameObject "Hidden Trigger"'; do
  case "$dump" in *"$line"*) ;; *) fail "the menu's dump lacks '$line'" ;; esac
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
# The level's rig, by its joints in world space (the rig stands in the
# bike's plane x = 0): each part named Left joins what its Right twin joins
# at the mirrored point, a Right part's joints lie right of the plane and a
# Left part's left of it, the legs' hips lie on the lean hinge's axis, and
# the wheels turn at one height.
printf '%s\n' "$dump" >"$work/level3-dump.txt"
rig=$(python3 - "$work/level3-dump.txt" <<'CHECK'
import re, sys
joints = [(m[1], m[2], tuple(float(v) for v in m[3].split())) for m in
          re.finditer(r'joint "([^"]*)" to "([^"]*)" anchor (\S+ \S+ \S+) axis', open(sys.argv[1]).read())]
wrong = []
twin = lambda name: re.sub(r"^(Left|Right) ", lambda m: {"Left": "Right ", "Right": "Left "}[m[1]], name)
near = lambda a, b: all(abs(x - y) < 1e-3 for x, y in zip(a, b))
for body, other, at in joints:
    side = body.split(" ")[0]
    if side not in ("Left", "Right"):
        continue
    if (at[0] > 0) != (side == "Right") or at[0] == 0:
        wrong.append("%s's joint to %s at %s lies on the other side" % (body, other, at))
    mirror = (-at[0], at[1], at[2])
    if not any(b == twin(body) and o == twin(other) and near(a, mirror) for b, o, a in joints):
        wrong.append("%s's joint to %s at %s has no mirrored twin" % (body, other, at))
hinge = [a for b, o, a in joints if (b, o) == ("Torso", "Frame")]
hips = [(b, a) for b, o, a in joints if b.endswith(" Leg") and o == "Torso"]
if len(hinge) != 1 or len(hips) != 2:
    wrong.append("%d lean hinges and %d hips" % (len(hinge), len(hips)))
else:
    wrong += ["%s's hip at %s is off the lean hinge's axis" % (b, a) for b, a in hips if not near(a[1:], hinge[0][1:])]
wheels = [a for b, o, a in joints if b.endswith(" Wheel") and o == "Frame"]
if len(wheels) != 2 or abs(wheels[0][1] - wheels[1][1]) > 1e-3:
    wrong.append("the wheels' axles: %s" % wheels)
if len([j for j in joints if j[0].startswith(("Left ", "Right "))]) < 8:
    wrong.append("only %d limb joints" % len(joints))
print("; ".join(wrong))
CHECK
)
[ -z "$rig" ] || fail "the rig of level3: $rig"
# Every level's pits as written, against its ground in the layout file (the
# course of index I is the file level<I+1>): under each gap (between two
# runs of ground) a "Pit Zone" trigger over the whole gap and no further,
# from the pit's floor 4 m below the landing up to a wheel's radius (0.35 m)
# below the landing's edge, and a "Lip Zone" trigger a wheel's width (0.7 m)
# from the take-off's wall, up to a wheel's radius below the lip; both across
# the ground's width.
for index in $(awk '$1 == "course" { print $2 }' "$work/first-layout.txt"); do
  "$tool" dump "$work/first/Data/level$((index + 1))" >"$work/level$((index + 1))-dump.txt" 2>&1 ||
    fail "dump level$((index + 1))"
done
pits=$(python3 - "$work/first-layout.txt" "$work" <<'CHECK'
import re, sys
WHEEL, PIT, WIDTH, TOLERANCE = 0.35, 4.0, 2.0, 1e-3
runs = {}
for line in open(sys.argv[1]):
    words = line.split()
    if words and words[0] == "profile":
        runs.setdefault(int(words[1]), []).append([tuple(map(float, p.split(":"))) for p in words[2:]])
wrong, seen = [], 0
for index, ground in sorted(runs.items()):
    text = open("%s/level%d-dump.txt" % (sys.argv[2], index + 1)).read()
    boxes = {}
    for m in re.finditer(r'box "(Pit Zone|Lip Zone)" trigger (\d) from (\S+ \S+ \S+) to (\S+ \S+ \S+)', text):
        boxes.setdefault(m[1], []).append((m[2] == "1", tuple(map(float, m[3].split())), tuple(map(float, m[4].split()))))
    gaps = [(ground[r][-1], ground[r + 1][0]) for r in range(len(ground) - 1)]
    for name in ("Pit Zone", "Lip Zone"):
        if len(boxes.get(name, [])) != len(gaps):
            wrong.append("level %d: %d %ss for %d gaps" % (index + 1, len(boxes.get(name, [])), name, len(gaps)))
            continue
        for (lip, landing), (trigger, low, high) in zip(gaps, boxes.get(name, [])):
            floor = landing[1] - PIT
            end, edge = (landing[0], landing[1]) if name == "Pit Zone" else (min(landing[0], lip[0] + 2 * WHEEL), lip[1])
            want = {"a trigger": trigger, "from the take-off": abs(low[2] - lip[0]) <= TOLERANCE,
                    "to %g" % end: abs(high[2] - end) <= TOLERANCE, "from the floor": low[1] <= floor + TOLERANCE,
                    "up to %g" % (edge - WHEEL): abs(high[1] - (edge - WHEEL)) <= TOLERANCE,
                    "across the ground": low[0] <= -WIDTH and high[0] >= WIDTH}
            wrong += ["level %d: the %s of the gap %g to %g (z %g to %g, y %g to %g) is not %s" %
                      (index + 1, name, lip[0], landing[0], low[2], high[2], low[1], high[1], what)
                      for what, good in want.items() if not good]
            seen += 1
if seen < 80:
    wrong.append("only %d zones checked" % seen)
print("; ".join(wrong[:6]))
CHECK
) || fail "the pits' check: $pits"
[ -z "$pits" ] || fail "the pits as written: $pits"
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
