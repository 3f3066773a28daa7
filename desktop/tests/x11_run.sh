#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb (a free display number) with openbox as the window
# manager, both ended afterwards. Used by the shell's whole-window tests. The command starts once
# the server has told its display and the window manager has started (its start-up command ran),
# each within a minute.
#   x11_run.sh <command> [args...]
set -uo pipefail
tmp="$(mktemp -d)"
# Polls for a file, up to a minute.
await_file() {  # file, test (-s or -e)
  for _ in $(seq 1 1200); do
    test "$2" "$1" && return 0
    sleep 0.05
  done
  return 1
}
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
if ! await_file "$tmp/display" -s; then echo "x11_run: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; kill "$xvfb" 2>/dev/null; exit 1; fi
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox --sm-disable --startup "touch $tmp/wm-ready" >"$tmp/openbox.log" 2>&1 &
wm=$!
if ! await_file "$tmp/wm-ready" -e; then
  echo "x11_run: openbox did not start" >&2
  cat "$tmp/openbox.log" >&2
  kill "$wm" "$xvfb" 2>/dev/null
  exit 1
fi
"$@"
rc=$?
kill "$wm" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit "$rc"
