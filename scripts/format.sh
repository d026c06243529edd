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
shallow=$(git rev-parse --git-path shallow)
# A shallow clone's oldest commit seems to add every file it has.
if [ -n "$baseline" ] && [ -f "$shallow" ] && grep -qx "$baseline" "$shallow"; then
  baseline=""
fi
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
  # Its exit status says nothing of a difference before version 15: the diff
  # does.
  out=$(git clang-format --diff "${args[@]}")
  if ! grep -q '^diff --git' <<<"$out"; then
    echo "format: the lines changed since ${baseline:0:12} are formatted"
    exit 0
  fi
  echo "$out"
  echo "format: the lines above, changed since ${baseline:0:12}, are not formatted; scripts/format.sh formats them" >&2
  exit 1
fi
# Formats what is in the working tree, whether staged or not; it exits with
# 1 when it changed something, which is what was asked for.
git clang-format --force "${args[@]}" || [ $? -eq 1 ]
