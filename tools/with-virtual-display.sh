#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and stops the display when the command ends.
# The X server picks a free display number itself (-displayfd), so runs started at the same
# moment never share a display, and no display is left behind when the command fails.
# -noreset: by default the server resets whenever its last client leaves, and a client that
# connects during the reset is turned away (the program then "cannot open the display" while a
# script's xdotool search has just disconnected).
#
# Usage: tools/with-virtual-display.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
set -euo pipefail
size=$1
shift

scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/server.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$scratch"' EXIT
# A stopped run (a test timeout) still takes its display down.
trap "exit 143" TERM INT

# The server writes its display number once it accepts clients.
for _ in $(seq 300); do
  [ -s "$scratch/display" ] && break
  kill -0 $server 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "the virtual display did not start:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$scratch/display")"
unset XAUTHORITY

set +e
"$@"
code=$?
exit $code
