#!/usr/bin/env bash
# Formats with .clang-format the lines of C and C++ changed since the commit
# that brought .clang-format in, in the working tree; older lines stay as
# they are.
#
# "scripts/format.sh --check" changes nothing: it shows what formatting would
# change and fails when that is anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi

# The first commit that has .clang-format; a clone without it (shallow, or
# cut off below it) cannot tell old lines from new ones.
baseline=$(git log --diff-filter=A --format=%H -- .clang-format | tail -n 1)
if [ -z "$baseline" ]; then
  echo "format: no commit in this clone's history adds .clang-format, so there are no changed lines to check;" \
    "clone the whole history (git fetch --unshallow)" >&2
  exit 1
fi
if ! command -v git-clang-format >/dev/null; then
  echo "format: git-clang-format is missing (Debian package clang-format)" >&2
  exit 1
fi

args=(--extensions c,h,cpp "$@" "$baseline" --)
if $check; then
  status=0
  out=$(git clang-format --diff "${args[@]}") || status=$?
  if [ "$status" -eq 0 ]; then
    echo "format: the lines changed since ${baseline:0:12} are formatted"
    exit 0
  fi
  echo "$out"
  # 1 is a difference; anything else is git-clang-format failing.
  [ "$status" -eq 1 ] || exit "$status"
  echo "format: the lines above, changed since ${baseline:0:12}, are not formatted; scripts/format.sh formats them" >&2
  exit 1
fi
# Exits with 1 when it changed something, which is what was asked for.
git clang-format "${args[@]}" || [ $? -eq 1 ]
