#!/usr/bin/env bash
# Times CI as it runs: .ci/run on a fresh clone of a commit, with each stage's
# time (setup, configure, build and test of each tree) and the total.
#
#   Tools/ci-timing.sh [--ref REF] [--cores LIST] [--cache DIR | --empty-cache] [--where DIR] [--keep]
#
#   --ref REF       commit to clone (default HEAD of this repository)
#   --cores LIST    pin the run to these cores (taskset -c LIST, e.g. 0,1)
#   --cache DIR     compiler cache folder (default: CI's, see .ci/run)
#   --empty-cache   a new empty compiler cache (a cold run; the tidy step's record too)
#   --where DIR     clone here (default a new temporary folder); a warm run
#                   is measured from a second clone at another path
#   --keep          keep the clone afterwards
#
# Stage times come from the shell's own trace (each command's start time), so
# the script times any version of .ci/run without changing it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
ref=HEAD cores="" cache="" empty=0 where="" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --empty-cache) empty=1; shift ;;
    --where) where=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--ref REF] [--cores LIST] [--cache DIR | --empty-cache] [--where DIR] [--keep]" >&2; exit 64 ;;
  esac
done

commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}")
[ -n "$where" ] || where=$(mktemp -d /tmp/velto-ci-timing.XXXXXX)
mkdir -p "$where"
clone="$where/velto"
rm -rf "$clone"
git clone -q --no-checkout "$repo" "$clone"
git -C "$clone" checkout -q "$commit"
# CI finds shared/ beside the clone; nothing of it is needed to build.

if [ "$empty" = 1 ]; then
  cache="$where/ccache"
  rm -rf "$cache"
  mkdir -p "$cache"
fi
# The clean-unit record of the tidy step is a cache too: it follows the compiler's.
[ -z "$cache" ] || export CCACHE_DIR="$cache" VELTO_TIDY_CACHE="$cache/velto-tidy"

pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")

trace="$where/trace.log"
log="$where/ci.log"
echo "ci-timing: $commit in $clone${cores:+, cores $cores}${cache:+, cache $cache}"
start=$(date +%s.%N)
status=0
# Each command of .ci/run and the scripts it runs is traced with its start time.
# Only the CI scripts are traced (tests compare what their own scripts
# print), into a file of its own. Bash takes no PS4 from the environment when
# run as root, so each traced shell sets it from BASH_ENV.
# A test may run ./velto itself (the launcher's test, under ctest): each
# traced line carries its shell's depth (1: .ci/run, 2: a script it starts),
# and a depth-2 line counts only below a ./velto that .ci/run ran itself.
cat >"$where/bash_env" <<ENV
case "\$0" in
  .ci/run|*/.ci/run|./velto|*/velto)
    if [ "\${VELTO_CI_TRACE_LEVEL:-0}" -lt 2 ]; then
      export VELTO_CI_TRACE_LEVEL=\$(( \${VELTO_CI_TRACE_LEVEL:-0} + 1 ))
      exec {trace_fd}>>"$trace"
      BASH_XTRACEFD=\$trace_fd
      PS4='+@\$EPOCHREALTIME@\$VELTO_CI_TRACE_LEVEL@ '
      set -o xtrace
    fi ;;
esac
ENV
: >"$trace"
( cd "$clone" && export BASH_ENV="$where/bash_env" && CI=true "${pin[@]}" bash .ci/run ) >"$log" 2>&1 || status=$?
end=$(date +%s.%N)

# A stage lasts from its command's start to the next traced command's start;
# each is shown with its share of the whole run (the budget left for what comes).
awk -v start="$start" -v end="$end" -v r="$([ $status = 0 ] && echo passed || echo "failed, status $status")" '
  function close_stage(t) { if (open != "") { n++; name[n] = open; secs[n] = t - since; open = "" } }
  /^\++@[0-9.]+@[0-9]+@ / {
    split($0, parts, "@"); t = parts[2]; depth = parts[3]; cmd = substr($0, index($0, "@ ") + 2)
    if (depth == 1) top = cmd
    else if (top !~ /^\.\/velto/) next
    close_stage(t)
    if (cmd ~ /^(bash Tools\/setup\.sh|cmake --preset|cmake --build|ctest)/) { open = cmd; since = t }
  }
  END {
    close_stage(end)
    total = end - start
    for (i = 1; i <= n; i++) printf "%-58s %7.1f s %5.1f%%\n", name[i], secs[i], 100 * secs[i] / total
    printf "%-58s %7.1f s (%s)\n", "total", total, r
  }
' "$trace"
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$log" | sed 's/^/  /' || true
[ "$keep" = 1 ] || rm -rf "$clone"
echo "ci-timing: log $log, trace $trace"
exit $status
