#!/usr/bin/env bash
# Every function of the project is defined in one library only. Two static libraries that define
# the same symbol link silently (the linker takes the first it finds), so a name written twice by
# two folders would run one copy and never the other. Run from the build directory by CTest.
#
#   bash scripts/one_definition.sh [BUILD_DIR]
set -euo pipefail
cd "${1:-.}"
found="$(for lib in liborvella_*.a; do
  nm -C --defined-only "$lib" 2>/dev/null | awk -v lib="$lib" '$2 == "T" { $1 = ""; $2 = ""; print substr($0, 3) "\t" lib }' | sort -u
done | sort | awk -F'\t' '$1 == prev && $2 != prevlib { print $1 ": " prevlib " and " $2 } { prev = $1; prevlib = $2 }')"
if [ -n "$found" ]; then
  echo "defined in more than one library:" >&2
  echo "$found" >&2
  exit 1
fi
echo "every function defined once"
