#!/usr/bin/env bash
# Checks that every tracked C++ source outside External/ is laid out as
# .clang-format says; lists each stray line and exits non-zero when one is
# found. Mend with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | grep -zv '^External/' | xargs -0 clang-format --dry-run -Werror
