#!/usr/bin/env bash
# Measures the build as CI runs it: two fresh clones of this repository at two paths, pinned to
# two cores, sharing one compiler cache that starts empty. The first clone's `.ci/run` is the
# empty-cache figure, the second's the warm-cache figure (a cache filled from another path); the
# second build's cache hit rate shows that objects do not depend on the checkout's path.
#
#   bash scripts/ci_measure.sh [CPUS]     CPUS: the two CPUs to pin to (default "0,1")
#
# Uses its own service ports, so a running local stack is left alone. Takes about an hour.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CPUS="${1:-0,1}"
# Both clones build the commit checked out now, also when the checkout moves on meanwhile.
REV="$(git -C "$ROOT" rev-parse HEAD)"
WORK="$(mktemp -d /tmp/orvella-ci-measure.XXXXXX)"
trap 'for d in "$WORK"/a "$WORK"/b; do [ -d "$d" ] && (cd "$d" && bash scripts/services.sh stop >/dev/null 2>&1 || true); done; rm -rf "$WORK"' EXIT
export CCACHE_DIR="$WORK/cache" ORVELLA_PG_PORT=5474 ORVELLA_REDIS_PORT=6421 ORVELLA_S3_PORT=9050
run() {  # name
  git clone -q "$ROOT" "$WORK/$1"
  git -C "$WORK/$1" checkout -q "$REV"
  (cd "$WORK/$1" && ccache -z >/dev/null &&
    /usr/bin/time -f "%e %U %S" -o "$WORK/$1.seconds" taskset -c "$CPUS" bash .ci/run >"$WORK/$1.log" 2>&1) ||
    { tail -30 "$WORK/$1.log"; echo "ci_measure: .ci/run failed in clone $1" >&2; exit 1; }
  local hits misses
  hits="$(ccache --print-stats | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }')"
  misses="$(ccache --print-stats | awk '$1 == "cache_miss" { print $2 }')"
  (cd "$WORK/$1" && bash scripts/services.sh stop >/dev/null 2>&1 || true)
  local tests
  tests="$(awk '/Total Test time \(real\)/ { print $(NF - 1) }' "$WORK/$1.log" | tail -1)"
  printf '%s: .ci/run %.0f s (%.1f min), of which tests %s s, %.1f CPU-min, compiler cache %s hits, %s misses\n' \
    "$1" "$(awk '{ print $1 }' "$WORK/$1.seconds")" "$(awk '{ print $1 / 60 }' "$WORK/$1.seconds")" \
    "${tests:-?}" "$(awk '{ print ($2 + $3) / 60 }' "$WORK/$1.seconds")" "$hits" "$misses"
}
echo "empty cache, CPUs $CPUS:"
run a
echo "warm cache filled from another path, CPUs $CPUS:"
run b
