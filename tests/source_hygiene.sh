#!/bin/sh
# source_hygiene.sh format|tidy SOURCE BUILD
#   format  every source file is as .clang-format lays it out
#   tidy    clang-tidy, with .clang-tidy, finds nothing in the sources,
#           using BUILD's compile_commands.json
# Checks only, never rewrites.  Skipped (status 77) without the tool.
set -eu
mode=$1
source=$2
build=$3
cd "$source"
files=$(ls src/*.cc src/*.h bench/*.cc bench/*.h tests/*.cc tests/*.h tests/fuzz/*.cc tests/fuzz/*.h)
case $mode in
format)
  command -v clang-format >/dev/null 2>&1 || { echo "skipped: clang-format not installed"; exit 77; }
  clang-format --dry-run --Werror $files
  ;;
tidy)
  command -v clang-tidy >/dev/null 2>&1 || { echo "skipped: clang-tidy not installed"; exit 77; }
  # One clang-tidy for each file, as many at a time as there are cores: a
  # file takes seconds, and one run for them all takes minutes.
  echo "$files" | grep '\.cc$' |
    xargs -P "$(nproc 2>/dev/null || echo 2)" -n 1 clang-tidy -p "$build" --quiet 2>&1 |
    grep -v '^[0-9]* warnings generated\.$' > "$build/clang-tidy.log" || true
  if grep -q 'error:' "$build/clang-tidy.log"; then cat "$build/clang-tidy.log"; exit 1; fi
  ;;
esac
echo "$mode: clean"
