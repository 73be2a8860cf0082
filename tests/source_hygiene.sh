#!/bin/sh
# source_hygiene.sh format|tidy SOURCE BUILD
#   format  every C++ source and header is as .clang-format lays it out
#   tidy    clang-tidy, with .clang-tidy, finds nothing in the sources that
#           BUILD compiles, using BUILD's compile_commands.json, nor in the
#           kernels and processor tables of other processors, read with
#           --target for theirs; a file it cannot read is named
# The files are those git tracks in every folder, or, outside a git checkout
# (a release tarball), those on disk but for the build folders.
# Checks only, never rewrites.  Skipped (status 77) without the tool.
set -eu
mode=$1
source=$2
build=$3
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
cd "$source"
here=$(pwd -P)
# One file a line: names may hold spaces, never line ends.
newline='
'
IFS=$newline

# git must answer for this very folder: a tarball unpacked inside some other
# checkout would otherwise be checked against that checkout's files.
if command -v git >/dev/null 2>&1 &&
  [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$here" ]; then
  listed=$(git ls-files -- '*.cc' '*.h')
else
  # A build folder is one the ignore rules name (/build*/) or one that CMake
  # has configured, wherever it lies.
  listed=$(find . -type d \( -path './build*' -o -name .git \
    -o -exec test -e '{}/CMakeCache.txt' ';' \) -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sed 's|^\./||' | LC_ALL=C sort)
fi
# A tracked file deleted in the worktree is not there to check.
files=
for file in $listed; do
  if [ -f "$file" ]; then files=$files$file$newline; fi
done
[ -n "$files" ] || { echo "no C++ sources found in $source"; exit 1; }

# The compiler options that clang-tidy reads a source of another processor
# with, one a line, or nothing for a file that is not one: --target for
# the processor of its line in CMakeLists.txt (quendle_kernel(NAME ARCH
# [NEEDS ...]), each extension an -m option as the build gives it) or of
# its name (processor_ARCH.cc; processor_generic.cc is this machine's),
# with the build's language and include folder.  clang-tidy brings its own
# intrinsics headers (arm_neon.h, immintrin.h); the C++ library it finds
# is the cross compiler's.
foreign_flags() {
  case $1 in
  src/converter/kernel_*.cc)
    name=${1#src/converter/kernel_}
    name=${name%.cc}
    line=$(sed -n "s/^quendle_kernel($name \(.*\))\$/\1/p" CMakeLists.txt)
    [ -n "$line" ] || return 0
    arch=${line%% *}
    needs=
    case $line in *" NEEDS "*) needs=${line#* NEEDS } ;; esac
    ;;
  src/converter/processor_generic.cc) arch='' needs='' ;;
  src/converter/processor_*.cc)
    arch=${1#src/converter/processor_}
    arch=${arch%.cc}
    needs=
    ;;
  *) return 0 ;;
  esac
  # The GNU triplet's name of the processor, from any of the names that
  # CMakeLists.txt takes (quendle_processor_name).
  case $arch in
  ANY | any) arch='' ;;
  AMD64 | amd64 | x64) arch=x86_64 ;;
  arm64 | ARM64) arch=aarch64 ;;
  ppc64le) arch=powerpc64le ;;
  esac
  printf '%s\n' -std=c++20 "-I$here/src" -DNDEBUG
  [ -z "$arch" ] || printf '%s\n' "--target=$arch-linux-gnu"
  IFS=' '
  for need in $needs; do printf '%s\n' "-m$need"; done
  IFS=$newline
}

case $mode in
format)
  command -v clang-format >/dev/null 2>&1 || { echo "skipped: clang-format not installed"; exit 77; }
  # shellcheck disable=SC2086  # split at line ends only
  clang-format --dry-run --Werror $files
  ;;
tidy)
  command -v clang-tidy >/dev/null 2>&1 || { echo "skipped: clang-tidy not installed"; exit 77; }
  database=$build/compile_commands.json
  [ -f "$database" ] || { echo "skipped: $database not written by this generator"; exit 77; }
  # clang-tidy needs a file's compile command.  A .cc file that this
  # configuration leaves out has none: a kernel of another processor and
  # the processor table of another (or of none) are checked with a command
  # of their own, for that processor (foreign_flags), and a file that
  # clang-tidy cannot read so, or any other left out (a benchmark without
  # its library), is named.  The headers are checked where the .cc files
  # include them.
  compiled=$(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//' |
    while read -r path; do realpath -m -- "$path"; done | LC_ALL=C sort -u)
  checked=
  foreign=
  for file in $files; do
    case $file in *.cc) ;; *) continue ;; esac
    if printf '%s\n' "$compiled" | grep -Fxq -- "$here/$file"; then
      checked=$checked$file$newline
    elif [ -n "$(foreign_flags "$file")" ]; then
      foreign=$foreign$file$newline
    else
      echo "not compiled in $build, not checked: $file"
    fi
  done
  [ -n "$checked" ] || { echo "none of the sources is in $database"; exit 1; }
  # One clang-tidy for each file, as many at a time as there are cores: a
  # file takes seconds, and one run for them all takes minutes.  Each writes
  # a log of its own, so that the findings of two files never interleave.
  logs=$build/clang-tidy
  rm -rf "$logs"
  mkdir -p "$logs"
  # shellcheck disable=SC2016  # expanded by the inner shell
  printf '%s' "$checked" | tr '\n' '\0' |
    xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 1 sh -c \
      'clang-tidy -p "$0" --quiet "$2" > "$1/$(printf %s "$2" | tr / _).log" 2>&1' \
      "$build" "$logs" || true
  # The sources of another processor, one by one (there are few), each with
  # its own options; one that cannot be read (no C++ library for the
  # processor) is named, and the reason given.
  for file in $foreign; do
    flags=$(foreign_flags "$file")
    log=$logs/$(printf %s "$file" | tr / _).log
    # shellcheck disable=SC2086  # the options, split at line ends
    clang-tidy --quiet "$file" -- $flags >"$log" 2>&1 || true
    said=$(printf '%s' "$flags" | tr '\n' ' ')
    if grep -q -e 'file not found' -e 'unknown target triple' "$log"; then
      target=$(printf '%s\n' "$flags" | sed -n 's/^--target=//p')
      echo "could not read $file with $said:"
      grep -m1 -e 'file not found' -e 'unknown target triple' "$log"
      if [ -n "$target" ] && grep -q 'file not found' "$log"; then
        echo "(the C++ library for $target comes with its cross compiler; Debian: g++-$target)"
      fi
      rm "$log"
    else
      echo "checked for its processor: $file, with $said"
      checked=$checked$file$newline
    fi
  done
  for file in $checked; do
    grep -v '^[0-9]* warnings generated\.$' "$logs/$(printf %s "$file" | tr / _).log" || true
  done > "$build/clang-tidy.log"
  if grep -q 'error:' "$build/clang-tidy.log"; then
    cat "$build/clang-tidy.log"
    # A header's finding comes once for each file that includes it.
    echo "distinct findings:"
    grep 'error:' "$build/clang-tidy.log" | LC_ALL=C sort -t: -k1,1 -k2,2n -k3,3n | uniq
    exit 1
  fi
  ;;
esac
echo "$mode: clean"
