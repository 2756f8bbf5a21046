#!/usr/bin/env bash
# Runs an end-to-end journey against the real player window: its own X server, its own D-Bus session
# with an accessibility bus, the demo server as portal and provider. Arguments: the journey script, then
# what it takes (player, demo server, port).
set -euo pipefail
script="$1"
shift
exec xvfb-run -a -s "-screen 0 1360x840x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  trap "kill $launcher 2>/dev/null || true" EXIT
  sleep 1
  python3 "$@"
' journey "$script" "$@"
