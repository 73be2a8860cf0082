#!/bin/sh
# windows_suite.sh SOURCE BUILD TESTS
# Cross-builds the program for Windows with mingw-w64 in BUILD, then runs the
# end-to-end tests of the TESTS executable on quendle.exe under wine, against
# the same expected bytes as the native build.  Skipped (status 77) without
# mingw-w64 (g++-mingw-w64-x86-64) or wine (wine64 and wine).
set -eu
source=$1
build=$2
tests=$3
if ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "skipped: mingw-w64 is not installed (Debian: g++-mingw-w64-x86-64)"; exit 77
fi
wine=$(command -v wine || command -v wine64 || true)
if [ -z "$wine" ] || ! command -v wineserver >/dev/null 2>&1; then
  echo "skipped: wine is not installed (Debian: wine64 and wine)"; exit 77
fi
cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
  -DQUENDLE_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

export WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d WINEPREFIX="$build/wineprefix"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server keeps its socket in a folder it makes under TMPDIR and leaves
# behind: a scratch one of the suite's own, short enough for a socket's
# name, goes with the server.
TMPDIR=$(mktemp -d)
export TMPDIR
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$TMPDIR"' EXIT
# The server and the prefix's services start here, away from the tests'
# pipes: started by a test, they would inherit its standard error and hold
# the pipe open, and the test would wait for ever.
wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure --no-tests=error
QUENDLE_PROGRAM="$build/quendle.exe" QUENDLE_EMULATOR="$wine" "$tests" --gtest_filter='EndToEnd.*'
