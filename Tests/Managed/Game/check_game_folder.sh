#!/usr/bin/env bash
# Checks a game test entry's data folder: the script manager in mainData lists
# VeltoEngine.dll, SpriteUI.dll and Game.dll in that order, and Game.dll was
# copied into the folder.
#   check_game_folder.sh DATA_FOLDER
set -u
data=$1
dlls=$(grep -oa '[A-Za-z]*\.dll' "$data/mainData" | tr '\n' ' ')
case "$dlls" in
  "VeltoEngine.dll SpriteUI.dll Game.dll "*) ;;
  *) echo "FAIL: the script manager lists: $dlls"; exit 1 ;;
esac
[ -f "$data/Managed/Game.dll" ] || { echo "FAIL: no Managed/Game.dll"; exit 1; }
echo PASS
