#!/usr/bin/env bash
# Both verbs that put a script component in a scene write it with its script
# fields: FieldExample's (an int, a bool and a two-character string, 16
# bytes) after the 24 bytes of its native part, as `velto-data dump` lists
# the first scene (mainData).
#   check_built_script_fields.sh DATA_TOOL TEST_SCRIPTS_DLL
set -u
tool=$1
assembly=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected='class 114 MonoBehaviour size 40'
"$tool" player-folder "$work/player" --script FieldExample "$assembly" || { echo "FAIL: player-folder"; exit 1; }
"$tool" script-folder "$work/scripts" --scene-script FieldExample "$assembly" || { echo "FAIL: script-folder"; exit 1; }
for folder in player scripts; do
  dump=$("$tool" dump "$work/$folder/Data/mainData") || { echo "FAIL: dump of $folder"; exit 1; }
  printf '%s\n' "$dump" | grep -q "$expected" || { printf '%s\n' "$dump"; echo "FAIL: $folder: no '$expected'"; exit 1; }
done
echo PASS
