#!/usr/bin/env bash
# Checks a toolkit test entry's data folder: the script manager in mainData
# lists SpriteUI.dll right after VeltoEngine.dll, and the first scene's shared
# assets hold COUNT script assets (velto-data dump), one of them for each
# toolkit behaviour class named.
#   check_toolkit_scripts.sh DATA_TOOL DATA_FOLDER COUNT CLASS...
set -u
tool=$1 data=$2 count=$3
shift 3
dlls=$(grep -oa '[A-Za-z]*\.dll' "$data/mainData" | tr '\n' ' ')
case "$dlls" in
  "VeltoEngine.dll SpriteUI.dll "*) ;;
  *) echo "FAIL: the script manager lists: $dlls"; exit 1 ;;
esac
[ -f "$data/Managed/SpriteUI.dll" ] || { echo "FAIL: no Managed/SpriteUI.dll"; exit 1; }
"$(dirname "$0")/../count_script_assets.sh" "$tool" "$data/sharedassets0.assets" "$count" || exit 1
for class in "$@"; do
  grep -qa "$class" "$data/sharedassets0.assets" || { echo "FAIL: no script asset for $class"; exit 1; }
done
echo PASS
