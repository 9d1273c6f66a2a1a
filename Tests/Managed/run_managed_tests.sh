#!/usr/bin/env bash
# Runs managed_tests on a data folder and checks its exit status and output.
#   run_managed_tests.sh STATUS RUNNER FOLDER [RUNNER ARGS...] -- [LINE | !TEXT]...
# STATUS: the exit status wanted, or "fail" for any status but 0 (ctest's
# WILL_FAIL would invert the output check as well).
# LINE: must be in the output, each after the one before; !TEXT: must not be
# anywhere in it.
set -u
want=$1 runner=$2 folder=$3
shift 3
args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  args+=("$1")
  shift
done
[ $# -gt 0 ] && shift
out=$("$runner" --data "$folder" "${args[@]}" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^GL_'
if [ "$want" = fail ]; then
  [ "$status" != 0 ] || { echo "FAIL: exit status 0, expected a failure"; exit 1; }
elif [ "$status" != "$want" ]; then
  echo "FAIL: exit status $status, expected $want"
  exit 1
fi
rest=$out
for line in "$@"; do
  case "$line" in
    '!'*)
      case "$out" in
        *"${line#!}"*) echo "FAIL: unexpected: '${line#!}'"; exit 1 ;;
      esac ;;
    *)
      case "$rest" in
        *"$line"*) rest=${rest#*"$line"} ;;
        *) echo "FAIL: missing (or out of order): '$line'"; exit 1 ;;
      esac ;;
  esac
done
echo PASS
