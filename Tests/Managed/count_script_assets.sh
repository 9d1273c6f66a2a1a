#!/usr/bin/env bash
# Checks that a serialized file holds exactly COUNT script assets, as
# `velto-data dump` lists its objects (one line each, with the class name).
#   count_script_assets.sh DATA_TOOL FILE COUNT
set -u
dump=$("$1" dump "$2") || { echo "FAIL: velto-data dump $2 failed"; exit 1; }
printf '%s\n' "$dump"
count=$(printf '%s\n' "$dump" | grep -c ' MonoScript ')
[ "$count" = "$3" ] || { echo "FAIL: $count MonoScript objects, expected $3"; exit 1; }
echo PASS
