#!/usr/bin/env bash
# Configures and builds into build/ (or $ORVELLA_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${ORVELLA_BUILD_DIR:-$ROOT/build}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Precompiled headers and ccache together (pch_defines, time_macros). Include files changed while
# a unit compiles keep the unit out of the cache (no include_file_mtime/ctime sloppiness): a
# source edited during a build must never leave an object under the key of its new text.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
# A unit's key holds the sum scripts/pch_launcher.sh writes of the precompiled header's inputs
# ("<header>.gch.sum"), not the .gch's bytes, which differ from build to build.
export CCACHE_PCH_EXTSUM="${CCACHE_PCH_EXTSUM:-true}"
EXTRA=()
EXTRA+=(-DORVELLA_UNITY="$([ "${ORVELLA_UNITY:-1}" = 0 ] && echo OFF || echo ON)")
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${EXTRA[@]}" "$@" >/dev/null
ninja -C "$BUILD" -j "${ORVELLA_JOBS:-$(nproc)}"
