#!/usr/bin/env bash
# A script folder's shader name map lists the built-in shaders as the player
# folder's does: mainData references the built-in resources file and its
# ScriptMapper has the same size in both (an empty map is 4 bytes).
#   check_script_folder_shader_map.sh DATA_TOOL TEST_SCRIPTS_DLL
set -u
tool=$1
assembly=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" player-folder "$work/player" || { echo "FAIL: player-folder"; exit 1; }
"$tool" script-folder "$work/scripts" "$assembly" || { echo "FAIL: script-folder"; exit 1; }
mapper() {
  "$tool" dump "$1/Data/mainData" | grep -o 'class 94 ScriptMapper size [0-9]*'
}
expected=$(mapper "$work/player")
actual=$(mapper "$work/scripts")
[ -n "$expected" ] && [ "$expected" != "class 94 ScriptMapper size 4" ] || { echo "FAIL: player-folder map: '$expected'"; exit 1; }
[ "$actual" = "$expected" ] || { echo "FAIL: script-folder map '$actual', player-folder map '$expected'"; exit 1; }
"$tool" dump "$work/scripts/Data/mainData" | grep -q '^external [0-9]* Library/velto default resources$' ||
  { echo "FAIL: mainData does not reference the built-in resources"; exit 1; }
echo PASS
