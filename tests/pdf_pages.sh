#!/bin/sh
# pdf_pages.sh BUILD FILTER POSTSCRIPT: the filter's PDF shows the pages
# that the same job, written as PostScript (POSTSCRIPT, tests'
# filter_postscript), prints on Ghostscript.  For a table of texts and
# options, both are rendered at 100 dpi in grey: the same number of pages,
# on each no ink more than a pixel away from ink on the other
# (compare_pages.py), and the same text as Ghostscript extracts it.
# Skipped (status 77) without Ghostscript or Python.
set -eu
build=$1
filter=$2
postscript=$3

for tool in gs python3; do
  command -v $tool >/dev/null 2>&1 ||
    { echo "skipped: $tool is not installed (Debian: ghostscript python3)"; exit 77; }
done
compare=$(cd "$(dirname "$0")" && pwd)/compare_pages.py
pdf_ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd

dir=$build/pdf_pages
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

# The texts.
printf 'name\tsize\tdate\n\tindented\ta\tb\n12345678\tnext stop\n' > tabs.txt
printf 'a DOS text\r\nits second line\r\n\r\nafter a blank one\r\n' > crlf.txt
printf 'xy\r__ overprinted\nN\bNA\bAM\bME\bE bold\n' > overprint.txt
printf 'first page\fsecond page\f\ffourth page\n' > form-feeds.txt
awk 'BEGIN { for (i = 0; i < 250; i++) printf "%d", i % 10; printf "\nshort\n" }' > long-line.txt
printf '(parens) \\backslash\\ \177 %% caf\303\251 \342\200\234q\342\200\235 \001\n' > escapes.txt
awk 'BEGIN { for (i = 1; i <= 150; i++) printf "line %03d of a text that spans pages\n", i }' \
  > lines.txt
awk 'BEGIN { for (i = 1; i <= 70; i++) { printf "%-10s", "row " i
             for (j = 0; j < 11; j++) printf "%11.2f", i * 1000.0 / (j + 1); printf "\n" } }' \
  > report.txt

# text | options | PPD (none: the media option's page, or US Letter)
fails=0
cases=0
while IFS='|' read -r text options ppd; do
  text=$(echo $text) options=$(echo $options) ppd=$(echo $ppd)
  cases=$((cases + 1))
  what="$text ${options:-(no options)}${ppd:+ on $ppd}"
  [ -z "$ppd" ] || ppd=$pdf_ppd
  rm -f page-*
  PPD=$ppd "$filter" 1 user title 1 "$options" "$text" > job.pdf 2> filter.err ||
    { echo "FAIL: $what: the filter failed: $(grep ERROR filter.err)"; fails=$((fails + 1)); continue; }
  PPD=$ppd "$postscript" "$options" "$text" > job.ps
  for form in pdf ps; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -r100 -sDEVICE=pgmraw -o "page-$form-%03d.pgm" "job.$form"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o "page-$form.txt" "job.$form"
  done
  pages=$(ls page-ps-*.pgm | wc -l)
  if [ "$(ls page-pdf-*.pgm | wc -l)" != "$pages" ]; then
    echo "FAIL: $what: $(ls page-pdf-*.pgm | wc -l) pages in the PDF, $pages in PostScript"
    fails=$((fails + 1))
    continue
  fi
  # The most pixels of a page that differ, and of ink out of place.
  worst=0 misplaced=0 sizes=same
  for page in page-ps-*.pgm; do
    counts=$(python3 "$compare" "$page" "page-pdf-${page#page-ps-}") || { sizes=$counts; break; }
    set -- $counts
    [ "$1" -le "$worst" ] || worst=$1
    [ "$2" -le "$misplaced" ] || misplaced=$2
  done
  if [ "$sizes" != same ]; then
    echo "FAIL: $what: $page: $sizes"
    fails=$((fails + 1))
    continue
  fi
  if [ "$misplaced" -gt 0 ]; then
    echo "FAIL: $what: $misplaced pixels of ink on a page stand where the other has none"
    fails=$((fails + 1))
  fi
  if ! cmp -s page-ps.txt page-pdf.txt; then
    echo "FAIL: $what: the text differs:"
    diff page-ps.txt page-pdf.txt | sed 8q
    fails=$((fails + 1))
  fi
  printf '%-48s %2d pages; a page differs in %d pixels at most, %d misplaced\n' "$what" \
    "$pages" "$worst" "$misplaced"
done <<EOF
tabs.txt       |                                              |
crlf.txt       |                                              |
overprint.txt  |                                              |
form-feeds.txt |                                              |
long-line.txt  |                                              |
long-line.txt  |wrap=false                                    |
escapes.txt    |                                              |
lines.txt      |                                              | pdf
lines.txt      |cpi=17 lpi=8 page-left=72 page-top=90 page-bottom=80|
lines.txt      |cpi=13.5 lpi=7                                | pdf
lines.txt      |media=A4                                      |
lines.txt      |media=A4 landscape                            | pdf
lines.txt      |orientation-requested=5 media=Letter          |
report.txt     |cpi=17 landscape                              | pdf
report.txt     |media=Legal cpi=20                            |
EOF
if [ $fails -gt 0 ]; then
  echo "$fails of $cases cases failed; the files are in $dir"
  exit 1
fi
echo "pdf pages: all $cases cases match"
