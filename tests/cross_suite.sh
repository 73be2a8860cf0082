#!/bin/sh
# cross_suite.sh SOURCE BUILD TESTS NATIVE_PROGRAM
# Cross-builds the program and its tests for other Linux hosts in
# BUILD/TRIPLET-PREFIX (32-bit x86, whose compiler would do its arithmetic
# on the x87 unit; 64-bit Arm, with its NEON kernel; IBM Z, which is
# big-endian; 64-bit little-endian POWER; 64-bit RISC-V), GoogleTest built
# from its source in each (QUENDLE_GTEST_SOURCE), and runs on each under
# qemu-user:
# - the cross build's own ctest: the program starts, and the fuzz targets'
#   seed corpus, every kernel against the plain loop;
# - the check of the options next to a rounding boundary
#   (near_midpoint_check.cc), built against that host's own library;
# - that host's quendle_tests, which a cross build makes without the
#   end-to-end tests, in shards side by side: the masks of each of its kernels against the mask oracle, and
#   each kernel against the plain loop;
# - the end-to-end tests of the native TESTS executable on the host's
#   program, against the same expected bytes;
# - texts of every kind under the settings that take each path of the
#   converter, to the bytes of NATIVE_PROGRAM.
# Last, the native program runs the end-to-end tests on a Nehalem, a
# processor without AVX2, so that the SSE2 kernel is taken on a machine
# that has AVX2, and on a Haswell, the oldest processor the AVX2 kernel runs
# on, so that it uses nothing a later processor adds.  The hosts run side by
# side, each with a log of its own, shown where a step of it failed.
# Skipped (status 77), naming what is missing, when a cross compiler,
# qemu-user, GoogleTest's source or Python is missing.
set -eu
source=$1
build=$2
tests=$3
native_program=$4
gtest_source=${QUENDLE_GTEST_SOURCE:-/usr/src/googletest}

# Each host: the GNU triplet's processor, as the toolchain file
# cmake/PROCESSOR-linux-gnu.cmake and the Debian package name it, and its
# qemu-user program.
hosts="i686:qemu-i386-static aarch64:qemu-aarch64-static s390x:qemu-s390x-static
powerpc64le:qemu-ppc64le-static riscv64:qemu-riscv64-static"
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
[ -f "$gtest_source/CMakeLists.txt" ] ||
  missing="$missing GoogleTest's source in $gtest_source (Debian: libgtest-dev)"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
if [ -n "$missing" ]; then
  echo "skipped: not installed:$missing (Debian: qemu-user-static for qemu)"; exit 77
fi

# The hosts build at once, sharing the build's parallel level between them.
level=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# shellcheck disable=SC2086  # one host a word
host_count=$(printf '%s\n' $hosts | wc -l)
jobs=$(( (level + host_count - 1) / host_count ))
mkdir -p "$build"
build=$(cd "$build" && pwd)
pids=""
for host in $hosts; do
  cpu=${host%%:*}
  (
    # Every program linked statically, as quendle is, so that each runs
    # under qemu-user without the sysroot's loader: under qemu-i386 a
    # program linked dynamically hangs as it starts its first thread.  The
    # tests are asked for by name: a host's tree configured before they
    # were built there keeps them off in its cache.
    cmake -S "$source" -B "$build/$cpu" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$cpu-linux-gnu.cmake" \
      -DQUENDLE_GTEST_SOURCE="$gtest_source" -DQUENDLE_BUILD_TESTS=ON -DQUENDLE_BUILD_BENCH=OFF \
      -DCMAKE_EXE_LINKER_FLAGS=-static &&
      cmake --build "$build/$cpu" --parallel "$jobs"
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
# The native program's bytes for every text under every setting, once for
# all the hosts.
settings_list="/-w80/-w40 -l20/-t3 -w132 -l66/-t17/-t16 -w200/-w1 -l1/-t0 -w0 -l0"
expected() { printf '%s' "$build/texts/expected-$1-$(printf '%s' "$2" | tr ' ' _)"; }
for text in ordinary layout hostile; do
  old_ifs=$IFS; IFS=/
  for settings in $settings_list; do
    IFS=$old_ifs
    # shellcheck disable=SC2086
    "$native_program" $settings "$build/texts/$text" >"$(expected "$text" "$settings")"
  done
  IFS=$old_ifs
done

# The program under `$@` converts every text under every setting as the
# native program does.
same_bytes() {
  for text in ordinary layout hostile; do
    old_ifs=$IFS; IFS=/
    for settings in $settings_list; do
      IFS=$old_ifs
      # shellcheck disable=SC2086
      if ! "$@" $settings "$build/texts/$text" | cmp -s - "$(expected "$text" "$settings")"; then
        echo "differs: $text $settings"; return 1
      fi
    done
    IFS=$old_ifs
  done
}

# The shards of a host's quendle_tests, so that its longest tests (each
# kernel against the plain loop at every boundary) run side by side.
shards=4
# quendle_tests of the host at $2 (which holds no end-to-end test), under
# the emulator $1, in $shards shards at once; the log of each that fails.
# The tests' own kernel, whole_chunk, which no processor runs, is left to
# the native build: on each host the steps are tested with its kernels.
kernel_tests() {
  qemu=$1
  dir=$2
  shard_pids=""
  shard=0
  while [ "$shard" -lt "$shards" ]; do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      "$qemu" "$dir/tests/quendle_tests" --gtest_filter='-*/whole_chunk' \
      >"$dir/kernel-tests-$shard.log" 2>&1 &
    shard_pids="$shard_pids $!:$shard"
    shard=$((shard + 1))
  done
  passed=yes
  for entry in $shard_pids; do
    if ! wait "${entry%%:*}"; then
      echo "shard ${entry#*:} of $shards:"; cat "$dir/kernel-tests-${entry#*:}.log"; passed=no
    fi
  done
  [ "$passed" = yes ]
}

# Runs "$@" as the step named $2 of the host named $3, with its output in
# that host's log, and notes the result in the file $1.
step() {
  results=$1
  name=$2
  host=$3
  shift 3
  echo "== $host: $name"
  if "$@"; then
    echo "$host: $name passed" >>"$results"
  else
    echo "$host: $name FAILED" >>"$results"
  fi
}

# Each host's steps in the background, its output in a log of its own.
group_pids=""
for host in $hosts; do
  cpu=${host%%:*}
  qemu=${host#*:}
  dir=$build/$cpu
  : >"$dir/results"
  (
    step "$dir/results" "the program starts, the seed corpus (ctest)" "$cpu" \
      ctest --test-dir "$dir" --output-on-failure --no-tests=error
    step "$dir/results" "options next to a rounding boundary" "$cpu" \
      "$qemu" "$dir/tests/near_midpoint_check"
    step "$dir/results" "each kernel's tests (quendle_tests)" "$cpu" \
      kernel_tests "$qemu" "$dir"
    step "$dir/results" "end-to-end tests" "$cpu" env QUENDLE_PROGRAM="$dir/quendle" \
      QUENDLE_EMULATOR="$qemu" "$tests" --gtest_filter='EndToEnd.*'
    step "$dir/results" "the native bytes on every kind of text" "$cpu" \
      same_bytes "$qemu" "$dir/quendle"
  ) >"$dir/steps.log" 2>&1 &
  group_pids="$group_pids $!:$dir"
done
if [ "$native" = x86_64 ]; then
  dir=$build/x86_64
  mkdir -p "$dir"
  : >"$dir/results"
  (
    step "$dir/results" "end-to-end tests of the native program" "Nehalem (x86-64 without AVX2)" \
      env -u QUENDLE_PROGRAM QUENDLE_EMULATOR="qemu-x86_64-static -cpu Nehalem" "$tests" \
      --gtest_filter='EndToEnd.*'
    # A Haswell has what the AVX2 kernel needs and nothing later, so that the
    # kernel is taken end to end on no more than it asks for; the features
    # qemu cannot give it are left out, or it says so on standard error.
    haswell="qemu-x86_64-static -cpu Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm"
    step "$dir/results" "end-to-end tests of the native program" "Haswell (x86-64 with AVX2)" \
      env -u QUENDLE_PROGRAM QUENDLE_EMULATOR="$haswell" "$tests" --gtest_filter='EndToEnd.*'
    # shellcheck disable=SC2086  # the emulator's words
    step "$dir/results" "the native bytes on every kind of text" "Haswell (x86-64 with AVX2)" \
      same_bytes $haswell "$native_program"
    # The oldest x86-64: no POPCNT, no SSE4, so that no instruction of the
    # AVX2 kernel may stand in the paths of the others.
    step "$dir/results" "the native bytes on every kind of text" "qemu64 (x86-64 without POPCNT)" \
      same_bytes qemu-x86_64-static -cpu qemu64 "$native_program"
  ) >"$dir/steps.log" 2>&1 &
  group_pids="$group_pids $!:$dir"
fi
for entry in $group_pids; do wait "${entry%%:*}" || true; done

failed=no
for entry in $group_pids; do
  dir=${entry#*:}
  if grep -q 'FAILED$' "$dir/results"; then
    cat "$dir/steps.log"; failed=yes
  fi
done
for entry in $group_pids; do cat "${entry#*:}/results"; done
[ "$native" = x86_64 ] || echo "Nehalem: not run on a $native machine"
[ "$failed" = no ]
