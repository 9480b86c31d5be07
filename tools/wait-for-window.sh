#!/usr/bin/env bash
# Waits up to a minute for a window of the program to appear on the current X display and
# prints its id; exits with 1 when none appears.
#
# Usage: tools/wait-for-window.sh [TITLE_PATTERN]   (default: "^Quarvelstone")
for _ in $(seq 600); do
  win=$(xdotool search --name "${1:-^Quarvelstone}" 2>/dev/null | head -1 || true)
  if [ -n "$win" ]; then
    echo "$win"
    exit 0
  fi
  sleep 0.1
done
exit 1
