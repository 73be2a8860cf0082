#!/bin/sh
# render.sh [QUENDLE [TEXT [FOLDER]]]
# Converts TEXT (examples/notes.txt) with QUENDLE (build/quendle) and renders
# the job as a printer would: FOLDER (build/examples) gets NAME.ps, the first
# page as NAME.png and the whole job as NAME.pdf.  Needs Ghostscript
# (Debian: apt-get install ghostscript).
set -eu
quendle=${1:-build/quendle}
text=${2:-examples/notes.txt}
folder=${3:-build/examples}
name=$(basename "$text" .txt)
mkdir -p "$folder"
"$quendle" "$text" > "$folder/$name.ps"
# The job names no paper size, so an interpreter uses its own default page;
# the picture in README is asked for on US Letter, at 72 dots per inch,
# smoothed: small enough for a picture.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sPAPERSIZE=letter \
  -dFirstPage=1 -dLastPage=1 -sOutputFile="$folder/$name.png" "$folder/$name.ps"
ps2pdf -sPAPERSIZE=letter "$folder/$name.ps" "$folder/$name.pdf"
echo "$folder/$name.ps $folder/$name.png $folder/$name.pdf"
