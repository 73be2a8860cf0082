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
# clang sanitizes and fuzzes only with its runtimes, which a clang installed
# without the packages it recommends lacks: a program it cannot link says so.
clang_links_a_fuzzer() {
  mkdir -p "$build"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$build/fuzzer_probe.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$build/fuzzer_probe.cc" -o "$build/fuzzer_probe" \
    > "$build/fuzzer_probe.log" 2>&1
}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: sanitizing with the default compiler, without fuzzing"
  set --
elif ! clang_links_a_fuzzer; then
  echo "clang++ cannot link a fuzzer without its runtimes (Debian: libclang-rt-dev):"
  echo "sanitizing with the default compiler, without fuzzing"
  set --
else
  set -- -DCMAKE_CXX_COMPILER=clang++ -DQUENDLE_FUZZ=ON -DQUENDLE_FUZZ_SECONDS="$seconds"
fi
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDLE_SANITIZE=ON \
  -DQUENDLE_BUILD_BENCH=OFF -DQUENDLE_SANITIZER_SUITE=OFF "$@"
cmake --build "$build" --parallel "$(nproc)"
# The tests, the two fuzzers among them, run side by side on every core.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" --parallel "$(nproc)" --output-on-failure --no-tests=error
