#!/usr/bin/env bash
# The native window's slow commands under Wine on a 1366x768 Xvfb screen:
#
#     bash bench/win32/run.sh [ROWS [ROUNDS]]      (1000000 rows, 1 round)
#
# Needs build-win configured with -DLUMORA_WITH_DIALOGS=ON -DLUMORA_WITH_BENCH=ON;
# builds the bench there. The files are sparse, 1 KB up to a size that keeps the
# set near 15 GB, drawn log-uniformly with seed 7 as bench/window does, made once
# in /tmp/lumora-bench-win32-ROWS. Wine runs in a prefix of its own,
# build-win/wine-prefix-bench, so the bench's settings touch no other.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-win"
rows=${1:-1000000}
rounds=${2:-1}
cmake --build "$build" -j 2 --target lumora_win32_window_bench
folder="/tmp/lumora-bench-win32-$rows"
if [ ! -d "$folder" ]; then
  python3 - "$folder" "$rows" <<'PY'
import math, os, random, sys
folder, rows = sys.argv[1], int(sys.argv[2])
building = f"{folder}.building-{os.getpid()}"
os.makedirs(building)
rng = random.Random(7)
largest = max(4096.0, 1048576.0 * 100000.0 / rows)
low, high = math.log(1024.0), math.log(largest)
for i in range(rows):
    with open(os.path.join(building, f"f{i}.bin"), "wb") as f:
        f.truncate(int(math.exp(rng.uniform(low, high))))
os.rename(building, folder)
PY
fi
source "$root/scripts/wine-prefix.sh"
lumora_wine_prefix "$build" wine-prefix-bench
export LOCPATH="$build/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  ${LUMORA_BENCH_WRAP:-} wine "$1" "Z:${2//\//\\}" "$3"
  status=$?
  wineserver -k
  exit "$status"' _ "$build/bench/win32/lumora_win32_window_bench.exe" "$folder" "$rounds"
