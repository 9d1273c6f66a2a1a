#!/usr/bin/env bash
# The built-in resources file of a script folder holds the game skin (path
# 11000, a script object), its script "GUISkin" (12001) and its 26 images
# (11001 to 11026), as velto-data dump lists them.
#   check_game_skin_entries.sh VELTO_DATA FILE
set -u
dump=$("$1" dump "$2") || { echo "FAIL: the dump failed"; exit 1; }
fail=0
grep -q '^object 11000 class 114 MonoBehaviour size ' <<<"$dump" || { echo "FAIL: no skin"; fail=1; }
grep -q '^object 12001 class 115 MonoScript size ' <<<"$dump" || { echo "FAIL: no GUISkin script"; fail=1; }
images=$(grep -cE '^object 110(0[1-9]|1[0-9]|2[0-6]) class 28 Texture2D size ' <<<"$dump")
[ "$images" = 26 ] || { echo "FAIL: $images images, not 26"; fail=1; }
exit $fail
