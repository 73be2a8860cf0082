#!/bin/sh
# kernel_symbols.sh OBJECT...
# The object of a kernel compiled for extensions of its own (each OBJECT;
# CMakeLists.txt passes those of every kernel that needs something) must
# define no code that another object could take in its place at link time:
# a function compiled for AVX2 that the linker picked for the other kernels
# would fault on processors without it.  So the code it defines is its own;
# what it shares is data (its steps and the tables of texts).  Skipped
# (status 77) without nm.
set -eu
command -v nm >/dev/null 2>&1 || { echo "skipped: nm not installed (Debian: binutils)"; exit 77; }
[ $# -gt 0 ] || { echo "no object to check"; exit 1; }
for object in "$@"; do
  symbols=$(nm -C --defined-only "$object") || { echo "nm cannot read $object"; exit 1; }
  shared=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[TWiI]$/')
  if [ -n "$shared" ]; then
    echo "$object defines what another object could take:"; echo "$shared"; exit 1
  fi
  echo "$object: shares data alone"
done
