#!/bin/sh
# kernel_symbols.sh OBJECT...
# The object of a kernel compiled with options of its own (kernel_avx2.cc)
# must define no code that another object could take in its place at link
# time: a function compiled for AVX2 that the linker picked for the other
# kernels would fault on processors without it.  So the code it defines is
# its own; what it shares is data (its steps and the tables of texts).  Skipped (status 77)
# without nm.
set -eu
command -v nm >/dev/null 2>&1 || { echo "skipped: nm not installed (Debian: binutils)"; exit 77; }
status=1  # until the object is found
for object in "$@"; do
  case $object in *kernel_avx2*) ;; *) continue ;; esac
  symbols=$(nm -C --defined-only "$object") || { echo "nm cannot read $object"; exit 1; }
  shared=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[TWiI]$/')
  if [ -n "$shared" ]; then
    echo "$object defines what another object could take:"; echo "$shared"; exit 1
  fi
  echo "$object: shares data alone"
  status=0
done
exit $status
