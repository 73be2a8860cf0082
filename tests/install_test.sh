#!/bin/sh
# install_test.sh tree|package BUILD SOURCE
#   tree     installs BUILD into a scratch prefix and runs what it installed
#   package  makes the Debian package with cpack, installs it with dpkg,
#            runs the installed program and removes the package; skipped
#            (status 77) unless run as root with dpkg and no quendle package
#            installed already
set -eu
mode=$1
build=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The installed program must write the same job as the one just built.
check_program() {
  "$1" -v 2> "$scratch/version" && printf 'Version 1.04\r\n' | cmp -s - "$scratch/version" || {
    echo "$1 -v does not say Version 1.04"; exit 1; }
  "$1" "$source/examples/notes.txt" > "$scratch/installed.ps"
  "$build/quendle" "$source/examples/notes.txt" > "$scratch/built.ps"
  cmp "$scratch/installed.ps" "$scratch/built.ps"
}

case $mode in
tree)
  cmake --install "$build" --prefix "$scratch/prefix"
  test -f "$scratch/prefix/share/man/man1/quendle.1"
  check_program "$scratch/prefix/bin/quendle"
  ;;
package)
  if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null 2>&1; then
    echo "skipped: installing a package needs root and dpkg"; exit 77
  fi
  if dpkg -s quendle >/dev/null 2>&1; then
    echo "skipped: a quendle package is installed already"; exit 77
  fi
  (cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
  dpkg -i "$scratch"/package/quendle_*.deb
  trap 'dpkg -P quendle >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  test -f /usr/share/man/man1/quendle.1
  check_program /usr/bin/quendle
  dpkg -P quendle
  if [ -e /usr/bin/quendle ] || [ -e /usr/share/man/man1/quendle.1 ] ||
     dpkg -s quendle >/dev/null 2>&1; then
    echo "the package did not remove cleanly"; exit 1
  fi
  ;;
esac
echo "$mode: ok"
