#!/bin/sh
# cross_suite.sh SOURCE BUILD TESTS
# Cross-builds the program for other Linux hosts in BUILD/HOST (32-bit x86,
# whose compiler would do its arithmetic on the x87 unit; 64-bit Arm; IBM Z,
# which is big-endian), then runs the end-to-end tests of the native TESTS
# executable on each build under qemu-user, against the same expected bytes.
# Each host also runs the check of the options next to a rounding boundary
# (near_midpoint_check.cc), built against that host's own library.  Last,
# the native program runs the end-to-end tests on a Nehalem, a processor
# without AVX2, so that the SSE2 kernel is taken on a machine that has AVX2,
# and on a Haswell, the oldest processor the AVX2 kernel runs on, so that it
# uses nothing a later processor adds.
# Each host's program also converts texts of every kind under the settings
# that take each path of the converter, to the native program's bytes.
# Skipped (status 77) when a cross compiler or qemu-user is missing.
set -eu
source=$1
build=$2
tests=$3
native_program=$4

hosts="i686:qemu-i386-static aarch64:qemu-aarch64-static s390x:qemu-s390x-static"
missing=""
for host in $hosts; do
  command -v "${host%%:*}-linux-gnu-g++" >/dev/null 2>&1 ||
    missing="$missing ${host%%:*}-linux-gnu-g++ (Debian: g++-${host%%:*}-linux-gnu)"
  command -v "${host#*:}" >/dev/null 2>&1 || missing="$missing ${host#*:}"
done
native=$(uname -m)
if [ "$native" = x86_64 ] && ! command -v qemu-x86_64-static >/dev/null 2>&1; then
  missing="$missing qemu-x86_64-static"
fi
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
if [ -n "$missing" ]; then
  echo "skipped: not installed:$missing (Debian: qemu-user-static for qemu)"; exit 77
fi

# The hosts build at once, sharing the build's parallel level between them.
level=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
jobs=$(( (level + 2) / 3 ))
mkdir -p "$build"
pids=""
for host in $hosts; do
  cpu=${host%%:*}
  (
    cmake -S "$source" -B "$build/$cpu" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$cpu-linux-gnu.cmake" \
      -DQUENDLE_BUILD_TESTS=OFF -DQUENDLE_BUILD_BENCH=OFF &&
      cmake --build "$build/$cpu" --target quendle --parallel "$jobs" &&
      # The check takes the settings from the library the program was built
      # with, so it sees the arithmetic of that build's own options.
      "$cpu-linux-gnu-g++" -std=c++20 -O2 -static -I"$source/src" \
        "$source/tests/near_midpoint_check.cc" "$build/$cpu/libquendle_base.a" \
        -o "$build/$cpu/near_midpoint_check"
  ) >"$build/$cpu.log" 2>&1 &
  pids="$pids $!:$cpu"
done
built=yes
for entry in $pids; do
  if ! wait "${entry%%:*}"; then
    echo "the build for ${entry#*:} failed:"; cat "$build/${entry#*:}.log"; built=no
  fi
done
[ "$built" = yes ] || exit 1

# The texts: lines of words with tabs and CR LF, lines of specials, and
# bytes of any value, each long enough to cross the blocks of the stream.
python3 - "$build/texts" <<'PY'
import random, sys, os
os.makedirs(sys.argv[1], exist_ok=True)
r = random.Random(14)
words = [b"the ", b"printer ", b"(page) ", b"C:\\DOS ", b"\t", b"caf\xe9 ", b"margin, "]
def lines(ends):
    out = bytearray()
    while len(out) < 600000:
        out += b"".join(r.choice(words) for _ in range(r.randrange(1, 20))) + r.choice(ends)
    return bytes(out)
with open(sys.argv[1] + "/ordinary", "wb") as f: f.write(lines([b"\r\n", b"\n"]))
with open(sys.argv[1] + "/layout", "wb") as f: f.write(lines([b"\r\n", b"\n", b"\r", b"\f", b"\t\t\n"]))
alphabet = b"ab \t\n\r\f()\\\x7f\x80\xff\x01"
with open(sys.argv[1] + "/hostile", "wb") as f:
    f.write(bytes(r.choice(alphabet) for _ in range(300000)) + bytes(r.randrange(27, 256) for _ in range(300000)))
PY

# The program under `$@` converts every text under every setting as the
# native program does.
same_bytes() {
  for text in ordinary layout hostile; do
    for settings in "" "-w80" "-w40 -l20" "-t3 -w132 -l66" "-t17" "-t16 -w200" "-w1 -l1" "-t0 -w0 -l0"; do
      # shellcheck disable=SC2086
      "$native_program" $settings "$build/texts/$text" >"$build/texts/expected"
      # shellcheck disable=SC2086
      if ! "$@" $settings "$build/texts/$text" | cmp -s - "$build/texts/expected"; then
        echo "differs: $text $settings"; return 1
      fi
    done
  done
}

results=""
failed=no
# Runs "$@" as the step named $1 of the host named $2, and notes the result.
step() {
  name=$1
  host=$2
  shift 2
  echo "== $host: $name"
  if "$@"; then
    results="$results
$host: $name passed"
  else
    results="$results
$host: $name FAILED"
    failed=yes
  fi
}
for host in $hosts; do
  cpu=${host%%:*}
  qemu=${host#*:}
  step "the program starts (ctest)" "$cpu" ctest --test-dir "$build/$cpu" --output-on-failure \
    --no-tests=error
  step "options next to a rounding boundary" "$cpu" "$qemu" "$build/$cpu/near_midpoint_check"
  step "end-to-end tests" "$cpu" env QUENDLE_PROGRAM="$build/$cpu/quendle" QUENDLE_EMULATOR="$qemu" \
    "$tests" --gtest_filter='EndToEnd.*'
  step "the native bytes on every kind of text" "$cpu" same_bytes "$qemu" "$build/$cpu/quendle"
done
if [ "$native" = x86_64 ]; then
  step "end-to-end tests of the native program" "Nehalem (x86-64 without AVX2)" \
    env -u QUENDLE_PROGRAM QUENDLE_EMULATOR="qemu-x86_64-static -cpu Nehalem" "$tests" --gtest_filter='EndToEnd.*'
  # A Haswell has what the AVX2 kernel needs and nothing later, so that the
  # kernel is taken end to end on no more than it asks for; the features
  # qemu cannot give it are left out, or it says so on standard error.
  haswell="qemu-x86_64-static -cpu Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm"
  step "end-to-end tests of the native program" "Haswell (x86-64 with AVX2)" \
    env -u QUENDLE_PROGRAM QUENDLE_EMULATOR="$haswell" "$tests" --gtest_filter='EndToEnd.*'
  # shellcheck disable=SC2086  # the emulator's words
  step "the native bytes on every kind of text" "Haswell (x86-64 with AVX2)" \
    same_bytes $haswell "$native_program"
  # The oldest x86-64: no POPCNT, no SSE4, so that no instruction of the
  # AVX2 kernel may stand in the paths of the others.
  step "the native bytes on every kind of text" "qemu64 (x86-64 without POPCNT)" \
    same_bytes qemu-x86_64-static -cpu qemu64 "$native_program"
else
  results="$results
Nehalem: not run on a $native machine"
fi
echo "$results"
[ "$failed" = no ]
