#!/bin/sh
# kernel_symbols.sh OBJECT...
# The object of a kernel compiled with options of its own (kernel_avx2.cc)
# must define no code that another object could take in its place at link
# time: a function compiled for AVX2 that the linker picked for the other
# kernels would fault on processors without it.  So it may define only its
# steps' table and code that no other object sees.  Skipped (status 77)
# without nm.
set -eu
command -v nm >/dev/null 2>&1 || { echo "skipped: nm not installed (Debian: binutils)"; exit 77; }
status=1  # until the object is found
for object in "$@"; do
  case $object in *kernel_avx2*) ;; *) continue ;; esac
  symbols=$(nm -C --defined-only "$object") || { echo "nm cannot read $object"; exit 1; }
  shared=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[TWVuiI]$/ || ($2 ~ /^[DRB]$/ && $3 !~ /_STEPS$/)')
  if [ -n "$shared" ]; then
    echo "$object defines what another object could take:"; echo "$shared"; exit 1
  fi
  echo "$object: only its steps are shared"
  status=0
done
exit $status
