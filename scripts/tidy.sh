#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the program's own
# sources, using the compile commands of a configured build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi
folders='app|capacity|catalogue|dialogs|imaging|packaging|platform|resources|settings|solver|tools'
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$root/($folders)/.*\.(c|cpp)\$"
