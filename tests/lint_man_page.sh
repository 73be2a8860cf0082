#!/bin/sh
# lint_man_page.sh PAGE: the manual page must render without a warning, by
# mandoc where it is installed, else by groff; skipped (status 77) without
# either.
set -eu
if command -v mandoc >/dev/null 2>&1; then
  exec mandoc -Tlint -Wwarning "$1"
fi
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -ww -z -mandoc "$1" 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  exit 0
fi
echo "skipped: neither mandoc nor groff is installed"
exit 77
