#!/bin/sh
# install_test.sh tree|package BUILD SOURCE
#   tree     installs BUILD into a scratch prefix and runs what it installed
#   package  makes the Debian package with cpack and inspects it with
#            dpkg-deb: its control fields, its files and their modes, its
#            checksums, and the program and manual page it unpacks to.  The
#            package is unpacked in a scratch folder, never installed, so
#            the machine is left as it was.  Skipped (status 77) without
#            dpkg-deb, or, for a program that links shared libraries, without
#            file and dpkg-shlibdeps, with which cpack lists them.
set -eu
mode=$1
build=$2
source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every file the package holds, with its mode.  Each folder above one is
# drwxr-xr-x, everything is owned by root, and the package holds nothing
# else.
package_files='
-rwxr-xr-x usr/bin/quendle
-rw-r--r-- usr/share/man/man1/quendle.1
'
# The members of the package's control archive (its maintainer scripts
# among them), with their modes.
control_files='
-rw-r--r-- control
-rw-r--r-- md5sums
'

# The installed program must write the same job as the one just built, and
# the manual page must be the one in the sources.
check_program() {
  "$1" -v 2> "$scratch/version" && printf 'Version 1.04\r\n' | cmp -s - "$scratch/version" || {
    echo "$1 -v does not say Version 1.04"; exit 1; }
  "$1" "$source/examples/notes.txt" > "$scratch/installed.ps"
  "$build/quendle" "$source/examples/notes.txt" > "$scratch/built.ps"
  cmp "$scratch/installed.ps" "$scratch/built.ps"
}
check_manual_page() {
  cmp "$1" "$source/src/quendle.1"
}

# Fails with a difference when the listing in file $2 is not the one in $1;
# $3 names what was listed.
same_listing() {
  diff -u "$1" "$2" > "$scratch/difference" || {
    echo "$3 are not as expected (-) but as found (+):"; cat "$scratch/difference"; exit 1; }
}

# "MODE OWNER PATH" for each member of a tar listing on standard input.
members() {
  awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3,3
}

case $mode in
tree)
  cmake --install "$build" --prefix "$scratch/prefix"
  check_manual_page "$scratch/prefix/share/man/man1/quendle.1"
  check_program "$scratch/prefix/bin/quendle"
  ;;
package)
  command -v dpkg-deb >/dev/null 2>&1 || {
    echo "skipped: inspecting the package needs dpkg-deb (Debian: dpkg)"; exit 77; }
  # cpack lists a program's shared libraries where the build links any.
  shared=no
  grep -q '^set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$build/CPackConfig.cmake" && shared=yes
  if [ $shared = yes ]; then
    missing=
    for tool in file dpkg-shlibdeps; do
      command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
    done
    if [ -n "$missing" ]; then
      echo "skipped: the program links shared libraries, which cpack lists with file and"
      echo "dpkg-shlibdeps; not installed:$missing (Debian: file, dpkg-dev)"
      exit 77
    fi
  fi
  # quendle's package alone (component program), where the build makes
  # others beside it: theirs need tools of their own.
  (cd "$build" && cpack -G DEB -D CPACK_COMPONENTS_ALL=program -B "$scratch/package" >/dev/null)
  set -- "$scratch"/package/quendle_*.deb
  [ $# = 1 ] && [ -f "$1" ] || { echo "cpack made no single package:" "$@"; exit 1; }
  package=$1

  printf '%s\n' "$package_files" | awk 'NF {
      print $1, "root/root", "./" $2
      folders = split($2, part, "/") - 1
      path = "."
      for (i = 1; i <= folders; i++) { path = path "/" part[i]; print "drwxr-xr-x root/root", path "/" }
    }' | LC_ALL=C sort -u -k3,3 > "$scratch/files.expected"
  dpkg-deb -c "$package" | members > "$scratch/files"
  same_listing "$scratch/files.expected" "$scratch/files" "the package's files"

  printf '%s\n' "$control_files" | awk 'NF { print $1, "root/root", "./" $2 }' |
    LC_ALL=C sort -k3,3 > "$scratch/control.expected"
  dpkg-deb --ctrl-tarfile "$package" | tar -tvf - | members > "$scratch/control"
  same_listing "$scratch/control.expected" "$scratch/control" "the package's control files"

  # A static program depends on nothing; a shared one on the C library at
  # least.
  cat > "$scratch/fields.expected" <<EOF
Package: quendle
Version: 1.04
Architecture: $(dpkg --print-architecture)
Maintainer: quendle developers <quendle@localhost>
Section: text
Priority: optional
EOF
  dpkg-deb -f "$package" Package Version Architecture Maintainer Section Priority > "$scratch/fields"
  same_listing "$scratch/fields.expected" "$scratch/fields" "the package's control fields"
  [ "$(dpkg-deb -f "$package" Description | head -n 1)" = \
    "turn plain text into a PostScript print job" ] || {
    echo "the package's description does not begin with its summary"; exit 1; }
  depends=$(dpkg-deb -f "$package" Depends)
  if [ $shared = yes ]; then
    case $depends in *libc6*) ;; *) echo "a shared program's package depends on: $depends"; exit 1 ;; esac
  else
    [ -z "$depends" ] || { echo "a static program's package depends on: $depends"; exit 1; }
  fi

  # Unpacked, every regular file is listed in md5sums with its own sum.
  dpkg-deb -x "$package" "$scratch/root"
  dpkg-deb -e "$package" "$scratch/DEBIAN"
  printf '%s\n' "$package_files" | awk '$1 ~ /^-/ { print $2 }' | LC_ALL=C sort > "$scratch/summed.expected"
  awk '{ print $2 }' "$scratch/DEBIAN/md5sums" | LC_ALL=C sort > "$scratch/summed"
  same_listing "$scratch/summed.expected" "$scratch/summed" "the files md5sums lists"
  (cd "$scratch/root" && md5sum --quiet -c "$scratch/DEBIAN/md5sums")

  check_manual_page "$scratch/root/usr/share/man/man1/quendle.1"
  check_program "$scratch/root/usr/bin/quendle"
  ;;
esac
echo "$mode: ok"
