#!/usr/bin/env bash
# Installs what is missing (as root, or through sudo), builds Lumora and starts
# its window: as the user who called sudo when there is one, otherwise as
# whoever runs this script, root included (a container or a fresh machine may
# have no other user).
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
  # Only what is set passes on: an empty WAYLAND_DISPLAY would still send Qt
  # looking for a Wayland display.
  display=()
  for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR; do
    [ -z "${!name:-}" ] || display+=("$name=${!name}")
  done
  exec runuser -u "$SUDO_USER" -- env "${display[@]}" "$program" "$@"
fi
echo "Lumora runs as root: no user called this script through sudo, so the window and the files it writes belong to root." >&2
exec "$program" "$@"
