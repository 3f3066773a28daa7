#!/usr/bin/env bash
# The desktop shell's responsiveness: the UI thread's event loop sampled every 10 ms during light
# refreshes of a stopped stack and a 200 MiB update download with its SHA-256 (no gap of 50 ms),
# the download against curl's from the same fake (at most 2x) and the digest against sha256sum's
# (at most 1.5x). Builds the benchmark when missing. BENCH_CPUS=4,5 confines the run (the shell,
# its fake and curl) to those CPUs, as a machine of that size; a busy machine moves the figures.
#   bash bench/desktop_shell.sh [--mib N]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${ORVELLA_BUILD_DIR:-$ROOT/build}/desktop/orvella_desktop_bench"
[ -x "$BIN" ] || bash "$ROOT/scripts/build.sh" >/dev/null
PIN=()
if [ -n "${BENCH_CPUS:-}" ]; then PIN=(taskset -c "$BENCH_CPUS"); fi
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "${PIN[@]}" "$BIN" "$@"
