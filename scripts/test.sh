#!/usr/bin/env bash
# Installs what is missing, checks that the lines changed since .clang-format
# came in are formatted, builds the programs as they are shipped with
# warnings as errors and tests their package, runs clang-tidy over the
# program's sources, then builds everything again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every other test there, then cross-builds
# for Windows and runs the tests under Wine.
#
# "scripts/test.sh windows" runs the Windows stages alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
minutes() { echo "$(($1 / 60)) min $(($1 % 60)) s"; }
# Each stage says when it starts and, when it ends, how long it took; the
# last line sums them up, also when a stage fails.
stage_name=""
stage_start=0
stage_times=""
end_stage() {
  [ -n "$stage_name" ] || return 0
  local took
  took=$(minutes $((SECONDS - stage_start)))
  echo "== $stage_name took $took"
  stage_times+="${stage_times:+, }$stage_name $took"
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  if [ "$1" = done ]; then
    echo "== done in $(minutes "$SECONDS"): $stage_times"
    stage_name=""
  else
    echo "== $1 ($(minutes "$SECONDS"))"
  fi
}
on_exit() {
  local status=$? failed=$stage_name
  if [ "$status" -ne 0 ] && [ -n "$failed" ]; then
    end_stage
    echo "== $failed failed after $(minutes "$SECONDS"): $stage_times"
  fi
}
trap on_exit EXIT
# Three builds of one tree: a compiler cache saves most of a second run.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The test programs use precompiled headers, which the cache takes only
  # with these two sloppinesses; the others configured stay as they are.
  CCACHE_SLOPPINESS="$(ccache --get-config sloppiness),pch_defines,time_macros"
  export CCACHE_SLOPPINESS
fi

# The tests' Wine prefix, build-win/wine-prefix (scripts/wine-prefix.sh).
source "$root/scripts/wine-prefix.sh"
prepare_wine_prefix() {
  lumora_wine_prefix "$root/build-win" wine-prefix
}

windows_stages() {
  stage "windows build"
  # The images made under Wine are compared with those the Linux tests made,
  # which run in the sanitizer build.
  (cd "$root" && cmake --preset windows -DLUMORA_LINUX_BUILD_DIR="$root/build-sanitize" "${launcher[@]}")
  cmake --build "$root/build-win" -j "$jobs"
  stage "windows test"
  prepare_wine_prefix
  # The native dialogs' tests show real windows: one X server for the stage.
  # One Wine server for every test program, up before ctest lists the tests
  # and ended after the last one. The first program of a server starts Wine's
  # own services, which live as long as the server does; started here they
  # hold no test's output open.
  local status=0
  (cd "$root/build-win" && "${wine_env[@]}" xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    wineserver --persistent
    wineboot >/dev/null 2>&1 </dev/null
    status=0
    ctest --output-on-failure -j "$1" || status=$?
    wineserver --kill
    exit "$status"' _ "$jobs") || status=$?
  # Pictures of the window at 100% and 150% on a laptop's screen, kept in
  # build-win/screenshots/ to be looked at; a window that overflows fails.
  if [ -x "$root/build-win/app/lumora.exe" ]; then
    bash "$root/scripts/windows-screenshot.sh" || status=1
  fi
  return "$status"
}

if [ "${1:-}" = windows ]; then
  windows_stages
  stage "done"
  exit 0
fi

stage "format"
bash "$root/scripts/format.sh" --check

stage "build"
# Each test runs once, in the sanitizer build below: building the test
# programs twice took a third of the run. This build keeps the tests of its
# own package.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DLUMORA_WITH_UNIT_TESTS=OFF "${launcher[@]}"
cmake --build "$root/build" -j "$jobs"
stage "test"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

stage "clang-tidy"
bash "$root/scripts/tidy.sh" "$root/build"

# Line tables are all a sanitizer report needs, and they compile faster than
# full debug information. The program's code is optimised, as shipped, with
# its assertions kept; the tests' own code is not (LUMORA_TEST_COMPILE_OPTIONS).
# The install tests only package what was built, so they are not run here.
stage "sanitizer build"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DLUMORA_WITH_UNIT_TESTS=ON \
  -DLUMORA_SANITIZE=ON -DLUMORA_WITH_BENCH=OFF -DLUMORA_WARNINGS_AS_ERRORS=ON "${launcher[@]}"
cmake --build "$root/build-sanitize" -j "$jobs"
stage "sanitizer test"
(cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE install)
windows_stages
stage "done"
