#!/bin/sh
# sanitized_suite.sh SOURCE BUILD [FUZZ_SECONDS]
# Builds the tree in BUILD under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs its whole test suite there, where any report fails the run.  With
# clang the integer checks are on too, and each libFuzzer target is fuzzed
# for FUZZ_SECONDS (60) after its seed corpus has been replayed.
set -eu
source=$1
build=$2
seconds=${3:-60}
if command -v clang++ >/dev/null 2>&1; then
  set -- -DCMAKE_CXX_COMPILER=clang++ -DQUENDLE_FUZZ=ON -DQUENDLE_FUZZ_SECONDS="$seconds"
else
  echo "clang++ not found: sanitizing with the default compiler, without fuzzing"
  set --
fi
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDLE_SANITIZE=ON \
  -DQUENDLE_BUILD_BENCH=OFF -DQUENDLE_SANITIZER_SUITE=OFF "$@"
cmake --build "$build" --parallel "$(nproc)"
# The tests, the two fuzzers among them, run side by side on every core.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" --parallel "$(nproc)" --output-on-failure --no-tests=error
