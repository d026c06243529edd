#!/usr/bin/env bash
# Pictures of lumora.exe's main window on a 1366x768 screen under Wine, at
# 100% (96 DPI) and 150% (144 DPI), into build-win/screenshots/, and a check
# that the window fits the screen at each. Needs build-win/app/lumora.exe
# (cmake --preset windows -DLUMORA_WITH_DIALOGS=ON, then build it).
# The program runs in a Wine prefix of its own, build-win/wine-prefix-screens,
# so its settings and the DPI touch no other prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-win"
[ -x "$build/app/lumora.exe" ] || { echo "no $build/app/lumora.exe" >&2; exit 2; }
source "$root/scripts/wine-prefix.sh"
lumora_wine_prefix "$build" wine-prefix-screens
export LOCPATH="$build/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
mkdir -p "$build/screenshots"

# One picture at one DPI, on a display of its own; prints the window's size.
shoot() {
  local dpi=$1 out=$2
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver --wait
  xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    wine "$1" >/dev/null 2>&1 &
    window=""
    for _ in $(seq 1 100); do
      window=$(xdotool search --name "^Lumora$" 2>/dev/null | head -1) && [ -n "$window" ] && break
      sleep 0.2
    done
    [ -n "$window" ] || { echo "no window came" >&2; wineserver -k; exit 1; }
    sleep 2
    import -window root "$2"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "$X $Y $WIDTH $HEIGHT"
    wineserver -k' _ "$build/app/lumora.exe" "$out"
}

status=0
for dpi in 96 144; do
  out="$build/screenshots/main-window-${dpi}dpi.png"
  read -r x y width height < <(shoot "$dpi" "$out")
  echo "$dpi DPI: window ${width}x${height} at $x,$y -> $out"
  if ((x < 0 || y < 0 || x + width > 1366 || y + height > 768)); then
    echo "$dpi DPI: the window does not fit the 1366x768 screen" >&2
    status=1
  fi
done
exit "$status"
