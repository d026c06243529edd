#!/usr/bin/env bash
# The program's real window on a private X server with a window manager, driven
# through the server, next to the headless figures and `find` over the same
# files, in one run:
#
#     bash bench/window/run-x.sh [ROWS [ROUNDS]]      (100000 rows, 3 rounds)
#
# BUILD names the build folder (default build/, configured with
# -DLUMORA_WITH_BENCH=ON). Needs Xvfb, openbox and the X libraries of
# scripts/install-deps.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
rows=${1:-100000}
rounds=${2:-3}
xbench=$build/bench/window/lumora_xwindow_bench
headless=$build/bench/window/lumora_window_bench
for program in "$xbench" "$headless" "$build/app/lumora"; do
  [ -x "$program" ] || { echo "missing $program: build with -DLUMORA_WITH_BENCH=ON first" >&2; exit 1; }
done

# A display nobody else uses.
number=70
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
export DISPLAY=:$number
scratch=$(mktemp -d /tmp/lumora-xbench-run-XXXXXX)
Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
manager=""
cleanup() {
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
HOME=$scratch openbox >"$scratch/openbox.log" 2>&1 &
manager=$!
sleep 1

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
folder=$("$xbench" --rows "$rows" --rounds 0 | tail -1)

# The scan's reference: the same entries with their sizes and times.
echo
echo "find -printf over $folder (3 runs):"
for _ in 1 2 3; do
  start=$EPOCHREALTIME
  find "$folder" -maxdepth 1 -printf '%s %T@ %p\n' >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "  %.3f s\n", b - a }'
done

echo
echo "the window through the X server:"
"$xbench" --rows "$rows" --rounds "$rounds" --app "$build/app/lumora"

echo
echo "headless and offscreen window, in process (best of $rounds rounds):"
QT_QPA_PLATFORM=offscreen "$headless" "$rows" "$rounds" "$folder"
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
