#!/usr/bin/env bash
# Fails when a C++ source under cmd/ internal/ pkg/ platform/ tests/ desktop/ differs from what
# clang-format writes with the root's .clang-format, and names those files (`clang-format -i FILE`
# mends one).
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$CLANG_FORMAT" >/dev/null || { echo "format: $CLANG_FORMAT not found"; exit 1; }
differ="$(git ls-files -z -- 'cmd/*.cpp' 'cmd/*.h' 'internal/*.cpp' 'internal/*.h' 'pkg/*.cpp' \
            'pkg/*.h' 'platform/*.cpp' 'platform/*.h' 'tests/*.cpp' 'tests/*.h' 'desktop/*.cpp' \
            'desktop/*.h' |
          xargs -0 -r -n 32 -P "$(nproc)" sh -c \
            'for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' \
            "$CLANG_FORMAT" | sort)"
if [ -n "$differ" ]; then
  echo "format: clang-format would change these files (clang-format -i FILE):"
  printf '%s\n' "$differ"
  exit 1
fi
echo "format: ok"
