#!/usr/bin/env bash
# Starts the program on the user's display, or in a virtual X server when there is none.
set -euo pipefail
program=$1
shift
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "No display found: running Skitterun in a virtual X server (Xvfb); nothing will appear on screen." >&2
exec xvfb-run -a -s "-screen 0 1024x768x24" "$program" "$@"
