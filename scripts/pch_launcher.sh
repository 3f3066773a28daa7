#!/usr/bin/env bash
# Compiler launcher of the precompiled headers: runs the compile (through ccache when given), then
# writes "<header>.gch.sum" beside the header it made. GCC's .gch differs from build to build
# (addresses of its own memory), and every unit built on it would carry those bytes in its cache
# key; with ccache's pch_external_checksum the units carry this sum instead: the compiler, the
# command (paths below the checkout written relative) and the contents of every file the header
# read. So a unit hits the objects another checkout compiled even when this header was rebuilt.
#   pch_launcher.sh [ccache] compiler args...
set -euo pipefail
"$@"
out=""
dep=""
prev=""
for a in "$@"; do
  case "$prev" in
    -o) out="$a" ;;
    -MF) dep="$a" ;;
  esac
  prev="$a"
done
case "$out" in *.gch) ;; *) exit 0 ;; esac
root="$(realpath -m "${CCACHE_BASEDIR:-$PWD}")"
compiler="$1"
[ "$(basename "$compiler")" = ccache ] && compiler="$2"
{
  "$compiler" --version | head -1
  printf '%s\n' "$@" | sed -e "s#${root}/#./#g" -e "s#${root}#.#g" | grep -v -e '^-o$' -e '\.gch$' -e '\.gch\.d$'
  if [ -n "$dep" ] && [ -f "$dep" ]; then
    # The depfile lists the target, then every file read; its continuation backslashes go.
    tr -s ' \\\n' '\n\n\n' <"$dep" | grep -v -e ':$' -e '^$' | sort -u | while read -r f; do
      # Relative or absolute as the compiler or the cache wrote it: named from the root here.
      printf '%s %s\n' "$(realpath -m "$f" | sed "s#^${root}/#./#")" "$(sha256sum <"$f" | cut -c1-64)"
    done | LC_ALL=C sort -u
  fi
} | sha256sum | cut -c1-64 >"$out.sum.tmp"
mv "$out.sum.tmp" "$out.sum"
