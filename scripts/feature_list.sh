#!/usr/bin/env bash
# The feature list of docs/architecture.md, read from the tree: one row per feature folder
# internal/features/<area>/<name>, in the order of the folders, with what its header <name>.h
# says it is (the first sentence of its opening comment, up to a colon outside parentheses).
#   bash scripts/feature_list.sh           prints the list
#   bash scripts/feature_list.sh --check   fails when the list in the docs is not the tree's
#   bash scripts/feature_list.sh --write   puts the tree's list into the docs
set -euo pipefail
cd "$(dirname "$0")/.."
DOC=docs/architecture.md
BEGIN='<!-- feature list: begin (scripts/feature_list.sh --write) -->'
END='<!-- feature list: end -->'

list() {
  echo '| feature | what it is |'
  echo '|---|---|'
  local dir area name header text
  for dir in internal/features/*/*/; do
    dir="${dir%/}"
    name="${dir##*/}"
    area="${dir%/*}"
    area="${area##*/}"
    header="$dir/$name.h"
    [ -f "$header" ] || { echo "feature list: $header is missing" >&2; return 1; }
    text="$(LC_ALL=C awk '
      /^\/\// { sub(/^\/\/ ?/, ""); t = t (t == "" ? "" : " ") $0; next }
      { exit }
      END {
        depth = 0; out = ""
        for (i = 1; i <= length(t); i++) {
          ch = substr(t, i, 1); nx = substr(t, i + 1, 1)
          if (ch == "(") depth++
          if (ch == ")" && depth > 0) depth--
          if (depth == 0 && (ch == ":" || ch == ".") && (nx == " " || nx == "")) break
          out = out ch
        }
        print out
      }' "$header")"
    [ -n "$text" ] || { echo "feature list: $header opens with no comment" >&2; return 1; }
    printf '| `%s/%s` | %s |\n' "$area" "$name" "${text//|/\\|}"
  done
}

# The docs with the block between the markers replaced by the file $1.
spliced() {
  awk -v begin="$BEGIN" -v end="$END" -v list="$1" '
    $0 == begin { print; while ((getline line < list) > 0) print line; skip = 1; found++; next }
    $0 == end { skip = 0; ends++ }
    !skip { print }
    END { if (found != 1 || ends != 1) exit 3 }' "$DOC"
}

case "${1:-}" in
  "") list ;;
  --check | --write)
    tmp="$(mktemp)"
    trap 'rm -f "$tmp" "$tmp.doc"' EXIT
    list >"$tmp"
    if ! spliced "$tmp" >"$tmp.doc"; then
      echo "feature list: $DOC holds no single block between \"$BEGIN\" and \"$END\""
      exit 1
    fi
    if [ "$1" = --write ]; then
      cp "$tmp.doc" "$DOC"
      echo "feature list: $DOC written"
    elif ! cmp -s "$tmp.doc" "$DOC"; then
      echo "feature list: the list in $DOC is not the tree's (bash scripts/feature_list.sh --write mends it)"
      diff -u "$DOC" "$tmp.doc" | head -40 || true
      exit 1
    else
      echo "feature list: ok"
    fi
    ;;
  *) echo "usage: bash scripts/feature_list.sh [--check | --write]" >&2; exit 2 ;;
esac
