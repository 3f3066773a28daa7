#!/usr/bin/env bash
# Runs a command on a display of its own: Xvfb (a free display number) with openbox as the window
# manager, both ended afterwards. Used by the shell's whole-window tests.
#   x11_run.sh <command> [args...]
set -uo pipefail
tmp="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
if [ ! -s "$tmp/display" ]; then echo "x11_run: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; kill "$xvfb" 2>/dev/null; exit 1; fi
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm=$!
# The window manager owns the screen once it has set its check window on the root.
for _ in $(seq 1 100); do
  xdotool getactivewindow >/dev/null 2>&1 && break
  grep -q . "$tmp/openbox.log" 2>/dev/null && break
  sleep 0.05
done
sleep 0.3
"$@"
rc=$?
kill "$wm" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit "$rc"
