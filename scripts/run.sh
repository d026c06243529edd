#!/usr/bin/env bash
# Installs what is missing (as root, or through sudo), builds Lumora and starts
# its window as the user who asked for it, never as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target lumora lumora-drive
program="$root/build/app/lumora"
if [ "$(id -u)" -ne 0 ]; then
  exec "$program" "$@"
fi
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  exec runuser -u "$SUDO_USER" -- env DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" "$program" "$@"
fi
echo "Lumora is built: $program" >&2
echo "Its window is not started as root. Start it as your own user, or run this script with sudo." >&2
exit 1
