#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: once as built for use, then clang-tidy over the program's
# sources, then every test again built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
stage() { echo "== $1 ($((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

stage "build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build "$root/build" -j "$jobs"
stage "test"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

stage "clang-tidy"
bash "$root/scripts/tidy.sh" "$root/build"

# Line tables are all a sanitizer report needs, and they compile faster than
# full debug information. The install tests only package what was built, so
# they are not run again here.
stage "sanitizer build"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DLUMORA_SANITIZE=ON -DLUMORA_WITH_BENCH=OFF -DLUMORA_WARNINGS_AS_ERRORS=ON
cmake --build "$root/build-sanitize" -j "$jobs"
stage "sanitizer test"
(cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE install)
stage "done"
