#!/bin/sh
# cups_suite.sh SOURCE BUILD FILTER QUENDLE: the CUPS filter through a real
# scheduler.  Starts a cupsd of its own on 127.0.0.1 with a private
# ServerRoot, spool, logs and port, whose filters and MIME types are the
# system's with quendle's from SOURCE and BUILD beside them, and a backend
# that keeps what each printer receives.  A PostScript queue (the generic
# PostScript PPD) and a PDF queue (the generic PDF PPD) take jobs from `lp`
# across a table of options, and what they receive is checked on
# Ghostscript: it renders without error, its pages, its text, and the page
# log; a driverless (PWG raster) queue and a PCL one get their own formats
# with the pages the page log counts.  Bad input must stop the job with its
# message.  The filter's own bytes, its failures without a scheduler
# (cupsfilter) and the Debian package's files are checked too.  The host's
# CUPS is never touched: the scheduler is this suite's, stopped by its pid.
# Skipped (status 77), naming what is missing, without cupsd, the CUPS
# clients, cups-filters or Ghostscript.
set -eu
source=$1
build=$2
filter=$3
quendle=$4

missing=
for tool in cupsd lp lpstat lpadmin lpoptions ipptool cupsfilter gs; do
  command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
    missing="$missing $tool"
done
system_bin=/usr/lib/cups
system_data=/usr/share/cups
for file in "$system_bin/filter/pdftopdf" "$system_bin/filter/pdftops" \
  "$system_bin/daemon/cups-driverd" "$system_data/drv/sample.drv" \
  /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd; do
  [ -e "$file" ] || missing="$missing $file"
done
if [ -n "$missing" ]; then
  echo "skipped: missing$missing (Debian: cups cups-filters cups-client cups-bsd ghostscript)"
  exit 77
fi
PATH=$PATH:/usr/sbin

# The suite's folder, in the build tree: the scheduler runs the filters as
# its user lp, who must reach them, and /tmp's private folders are closed.
dir=$build/cups_suite
rm -rf "$dir"
mkdir -p "$dir"
chmod 755 "$dir"
server=$dir/server
mkdir -p "$server/conf" "$server/bin/filter" "$server/bin/backend" "$server/share/mime" \
  "$server/spool/tmp" "$server/cache" "$server/state" "$server/log" "$server/client" \
  "$dir/printer" "$dir/work"
chmod -R 755 "$server"

# ServerBin and DataDir: the system's, file by file, and quendle's from
# the build tree.
for file in "$system_bin"/filter/*; do ln -s "$file" "$server/bin/filter/"; done
ln -s "$filter" "$server/bin/filter/quendletopdf"
ln -s "$system_bin/daemon" "$server/bin/daemon"
for file in "$system_data"/mime/*; do ln -s "$file" "$server/share/mime/"; done
ln -s "$source/cups/quendle.types" "$source/cups/quendle.convs" "$server/share/mime/"
for name in banners charsets data drv model ppdc profiles templates usb; do
  [ -e "$system_data/$name" ] && ln -s "$system_data/$name" "$server/share/$name"
done

# The printer: a backend that keeps each job as printer/job-ID.  Mode 0700
# makes the scheduler run it as root, so it may write here.
cat > "$server/bin/backend/capture" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Keeps what the printer receives"'; exit 0; fi
cat ${6+"$6"} > "${DEVICE_URI#capture:}/job-$1"
EOF
chmod 700 "$server/bin/backend/capture"

cat > "$server/conf/cups-files.conf" <<EOF
ServerRoot $server/conf
ServerBin $server/bin
DataDir $server/share
RequestRoot $server/spool
TempDir $server/spool/tmp
CacheDir $server/cache
StateDir $server/state
AccessLog $server/log/access_log
ErrorLog $server/log/error_log
PageLog $server/log/page_log
ServerKeychain $server/ssl
Printcap $server/state/printcap
FileDevice No
EOF

# The clients' settings (lpoptions) are the suite's too.
export CUPS_SERVERROOT="$server/client" HOME="$dir/work"
pid=
stop_scheduler() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
trap stop_scheduler EXIT

# A port that no one holds: the scheduler says when it cannot listen.
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + ($$ * 7 + attempt * 7919) % 40000))
  cat > "$server/conf/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
Browsing Off
LogLevel debug
MaxLogSize 0
WebInterface No
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order deny,allow
</Limit>
</Policy>
EOF
  cupsd -f -c "$server/conf/cupsd.conf" -s "$server/conf/cups-files.conf" \
    > "$server/log/cupsd.out" 2>&1 &
  pid=$!
  export CUPS_SERVER=127.0.0.1:$port
  tries=0
  until lpstat -r >/dev/null 2>&1 && lpstat -r | grep -q 'is running'; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 50 ]; then break; fi
    sleep 0.1
  done
  lpstat -r 2>/dev/null | grep -q 'is running' && break
  stop_scheduler
  pid=
done
[ -n "$pid" ] || { echo "cupsd did not start:"; cat "$server/log/cupsd.out"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

lpadmin -p ps -E -v "capture:$dir/printer" -m drv:///sample.drv/generic.ppd 2>/dev/null
lpadmin -p pdf -E -v "capture:$dir/printer" -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
# A driverless (IPP Everywhere, PWG raster) queue and a PCL one, printers
# that take neither PostScript nor PDF.
lpadmin -p raster -E -v "capture:$dir/printer" -m drv:///cupsfilters.drv/pwgrast.ppd 2>/dev/null
lpadmin -p pcl -E -v "capture:$dir/printer" -m drv:///sample.drv/generpcl.ppd 2>/dev/null
# The queue whose plain text goes to quendle, by the clients' default.
lpadmin -p text -E -v "capture:$dir/printer" -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
lpoptions -p text -o document-format=text/x-quendle >/dev/null

# The texts: numbered lines, a long line, UTF-8, binary data.
work=$dir/work
awk 'BEGIN { for (i = 1; i <= 150; i++) printf "line %03d\n", i }' > "$work/lines.txt"
awk 'BEGIN { for (i = 0; i < 200; i++) printf "X"; printf "\n" }' > "$work/wide.txt"
printf 'caf\303\251 Stra\303\237e \342\200\234quoted\342\200\235 \342\200\224 na\303\257ve\n' \
  > "$work/utf8.txt"
printf 'text\000and a NUL\n' > "$work/binary.dat"
cat > "$work/get-job.test" <<'EOF'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes job-state,job-printer-state-message
  DISPLAY job-state
  DISPLAY job-printer-state-message
}
EOF

# Sends `lp -d QUEUE ARGS...`; sets job to its number, or empty.
send() {
  queue=$1
  shift
  job=$(lp -d "$queue" "$@" | sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p')
}

# Waits for job JOB of QUEUE to end; sets state (completed,
# processing-stopped, ...) and message.
await() {
  state=unsubmitted message=
  [ -n "$2" ] || return 0
  tries=0
  while :; do
    answer=$(ipptool -c -d job="$2" -d user="$(id -un)" \
      "ipp://127.0.0.1:$port/printers/$1" "$work/get-job.test" | sed -n 2p)
    state=${answer%%,*}
    message=$(printf '%s' "${answer#*,}" | sed 's/^"//; s/"$//')
    case $state in completed | aborted | canceled | processing-stopped) break ;; esac
    tries=$((tries + 1))
    [ $tries -lt 600 ] || break
    sleep 0.1
  done
}

submit() {
  send "$@"
  await "$queue" "$job"
}

# What the printer of job $job received, as a PostScript or PDF document
# without the PDF printer's PJL wrapping; its pages and text, page by page,
# as Ghostscript finds them, failing when Ghostscript reports an error.
document=$work/document
read_document() {
  received=$dir/printer/job-$job
  [ -s "$received" ] || { pages=none text=; return 1; }
  awk 'started || /^%!|^%PDF/ { started = 1; print } /^%%EOF/ && pdf { exit }
       /^%PDF/ { pdf = 1 }' "$received" > "$document"
  if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$document" > "$work/bbox" 2>&1 ||
    grep -q Error "$work/bbox"; then
    fail "job $job: Ghostscript cannot render what the printer received"
    sed 5q "$work/bbox"
  fi
  pages=$(grep -c '^%%BoundingBox' "$work/bbox" || true)
  rm -f "$work"/page-*.txt
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o "$work/page-%d.txt" "$document"
  text=$(cat "$work"/page-*.txt | tr -d '\r')
}

# The impressions the page log gave the job.
logged() {
  awk -v queue="$1" -v job="$2" '$1 == queue && $3 == job && $6 == "total" { print $7 }' \
    "$server/log/page_log"
}

# QUEUE | lp options | text | pages received | page log | the first line
# of the second page | text there | text not there.  The generic
# PostScript PPD prints US Letter inside 12 points: 61 numbered lines a
# page (so page 2 starts at line 062), 97 columns; A4 65 lines; landscape
# 46 lines.  The generic PDF PPD prints US Letter inside 18 points at the
# sides and 36 at the head and foot: 57 lines, 95 columns.  A PostScript
# printer makes the copies it is asked for, so its job holds one (and
# Ghostscript numbers such pages its own way: page 2 is not looked at).
cat > "$work/printing.table" <<'EOF'
ps  |                               |lines.txt|3|3|line 062|^.*line.001$ line.150|line.151
pdf |                               |lines.txt|3|3|line 058|line.001 line.150|
ps  |-o page-ranges=2               |lines.txt|1|1|-       |line.062 line.122|line.061 line.123
pdf |-o page-ranges=2-3             |lines.txt|2|2|line 115|line.058 line.150|line.057
ps  |-o number-up=2                 |lines.txt|2|2|line 123|line.001 line.150|
pdf |-o number-up=2                 |lines.txt|2|2|line 115|line.001 line.150|
ps  |-n 2                           |lines.txt|3|6|-       |line.001 line.150|
pdf |-n 2 -o collate=true           |lines.txt|6|6|line 058|line.001|
ps  |-o media=A4                    |lines.txt|3|3|line 066|line.130|line.151
ps  |-o landscape                   |lines.txt|4|4|line 047|line.150|
pdf |-o orientation-requested=5     |lines.txt|4|4|line 046|line.150|
ps  |-o orientation-requested=6     |lines.txt|3|3|line 062|line.150|
ps  |-o lpi=8                       |lines.txt|2|2|line 083|line.150|
ps  |-o page-top=72                 |lines.txt|3|3|line 059|line.150|
ps  |                               |wide.txt |1|1|-       |^.*X{97}$ ^.*X{6}$|X{98}
pdf |                               |wide.txt |1|1|-       |^.*X{95}$|X{96}
ps  |-o cpi=20                      |wide.txt |1|1|-       |^.*X{162}$|X{163}
ps  |-o page-left=72                |wide.txt |1|1|-       |^.*X{88}$|X{89}
ps  |-o page-left=72 -o page-right=72|wide.txt|1|1|-       |^.*X{78}$|X{79}
ps  |-o wrap=false                  |wide.txt |1|1|-       |X{100}|
pdf |                               |utf8.txt |1|1|-       |cafe.Strasse."quoted".--.naive|[?]
EOF
# Every job is sent first, so that the two queues print side by side.
while IFS='|' read -r queue options input rest; do
  # shellcheck disable=SC2086  # the options are words
  send "${queue%% *}" -o document-format=text/x-quendle $options "$work/${input%% *}"
  printf '%s|%s|%s|%s|%s\n' "$job" "${queue%% *}" "$options" "${input%% *}" "$rest"
done < "$work/printing.table" > "$work/sent.table"
while IFS='|' read -r job queue options input want_pages want_log want_second present absent; do
  what="$queue $options $input (job $job)"
  await "$queue" "$job"
  if [ "$state" != completed ]; then
    fail "$what: $state $message"
    continue
  fi
  read_document || { fail "$what: the printer received nothing"; continue; }
  [ "$pages" = "$want_pages" ] || fail "$what: $pages pages, not $want_pages"
  [ "$(logged "$queue" "$job")" = "$want_log" ] ||
    fail "$what: page log $(logged "$queue" "$job"), not $want_log"
  # Ghostscript reads a turned page in its own order: the page's first
  # line is the lowest number on it.
  second=$(grep -o 'line [0-9]*' "$work/page-2.txt" 2>/dev/null | sort | sed -n 1p)
  want_second=$(printf '%s' "$want_second" | sed 's/ *$//')
  [ "$want_second" = - ] || [ "$second" = "$want_second" ] ||
    fail "$what: page 2 begins '$second', not '$want_second'"
  for word in $present; do
    printf '%s\n' "$text" | grep -Eq -- "$word" || fail "$what: no '$word' in the text"
  done
  for word in $absent; do
    printf '%s\n' "$text" | grep -Eq -- "$word" && fail "$what: '$word' in the text"
  done
  printf '%-4s %-34s %-9s %s pages, page log %s, page 2 from %s\n' "$queue" "${options:--}" \
    "$input" "$pages" "$want_log" "${second:--}"
done < "$work/sent.table"

# The printers that Ghostscript cannot read: what they receive begins as
# their format does, and holds a page for every page of the text.
while IFS='|' read -r queue options input want_pages; do
  # shellcheck disable=SC2086  # the options are words
  send "${queue%% *}" -o document-format=text/x-quendle $options "$work/${input%% *}"
  printf '%s|%s|%s|%s|%s\n' "$job" "${queue%% *}" "$options" "${input%% *}" "$want_pages"
done > "$work/sent.table" <<'EOF'
raster|                 |lines.txt|3
raster|-o page-ranges=3 |lines.txt|1
pcl   |                 |lines.txt|3
pcl   |-o number-up=2   |lines.txt|2
EOF
while IFS='|' read -r job queue options input want_pages; do
  await "$queue" "$job"
  what="$queue $options $input (job $job)"
  received=$dir/printer/job-$job
  if [ "$state" != completed ] || [ ! -s "$received" ]; then
    fail "$what: $state $message"
    continue
  fi
  case $queue in
  raster)
    [ "$(head -c 4 "$received")" = RaS2 ] || fail "$what: not PWG raster"
    pages=$(grep -ac PwgRaster "$received" || true)
    ;;
  pcl)
    [ "$(head -c 2 "$received" | od -An -c | tr -d ' ')" = '033E' ] || fail "$what: not PCL"
    pages=$(logged "$queue" "$job")
    ;;
  esac
  [ "$pages" = "$want_pages" ] || fail "$what: $pages pages, not $want_pages"
  [ "$(logged "$queue" "$job")" = "$want_pages" ] ||
    fail "$what: page log $(logged "$queue" "$job"), not $want_pages"
  printf '%-6s %-32s %-9s %s pages, page log %s\n' "$queue" "${options:--}" "$input" "$pages" \
    "$(logged "$queue" "$job")"
done < "$work/sent.table"

# Bad input stops the job with its message, and the printer gets nothing.
while IFS='|' read -r queue options input want_message; do
  queue=${queue%% *} input=${input%% *}
  # shellcheck disable=SC2086  # the options are words
  submit "$queue" -o document-format=text/x-quendle $options "$work/$input"
  what="$queue $options $input (job $job)"
  [ "$state" = processing-stopped ] || fail "$what: $state, not stopped"
  [ "$message" = "$want_message" ] || fail "$what: says '$message', not '$want_message'"
  [ ! -s "$dir/printer/job-$job" ] || fail "$what: the printer received a job"
  printf '%-4s %-34s %-10s stopped: %s\n' "$queue" "$options" "$input" "$message"
  cupsenable "$queue" 2>/dev/null || true
done <<'EOF'
ps |-o cpi=0        |lines.txt |cpi=0 cannot be used: give 1 to 100 characters per inch
pdf|-o cpi=abc      |lines.txt |cpi=abc cannot be used: give 1 to 100 characters per inch
pdf|-o cpi=3000     |lines.txt |cpi=3000 cannot be used: give 1 to 100 characters per inch
ps |-o lpi=10000    |lines.txt |lpi=10000 cannot be used: give 1 to 100 lines per inch
ps |-o page-left=-5 |lines.txt |page-left=-5 cannot be used: give points from the left edge, 0 or more
ps |-o lpi=1.1 -o page-top=400 -o page-bottom=330|lines.txt|not one line fits on the page with these margins and lpi
ps |                |binary.dat|the input is binary data (it holds a NUL byte), not text: nothing printed
EOF

# Which route plain text takes: the stock one on every queue but the one
# whose clients name quendle's type by default.
started_filters() { grep "\[Job $1\] Started filter" "$server/log/error_log" | sed 's|.*/||; s| .*||'; }
submit ps "$work/lines.txt"
started_filters "$job" | grep -q '^quendletopdf$' && fail "plain text on ps went through quendle"
started_filters "$job" | grep -q '^texttopdf$' || fail "plain text on ps did not take texttopdf"
submit text "$work/lines.txt"
[ "$(started_filters "$job" | tr '\n' ' ')" = "quendletopdf pdftopdf " ] ||
  fail "plain text on the text queue took $(started_filters "$job" | tr '\n' ' '), not quendle's PDF"
read_document && [ "$pages" = 3 ] || fail "the text queue printed $pages pages, not 3"

# Made the text route for every user, as docs/printing.md says: the
# clients' system lpoptions names the type, and another user, who has no
# lpoptions of their own, prints plain text through quendle.
lpadmin -p office -E -v "capture:$dir/printer" -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
echo "Dest office document-format=text/x-quendle" >> "$CUPS_SERVERROOT/lpoptions"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  job=$(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME=/nonexistent \
    lp -d office < "$work/lines.txt" | sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p')
  queue=office
  tries=0
  until started_filters "$job" | grep -q . || [ $tries -gt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  started_filters "$job" | grep -q '^quendletopdf$' ||
    fail "another user's plain text on office missed quendle: $(started_filters "$job" | tr '\n' ' ')"
else
  echo "cups: not root (or no setpriv, no user nobody): another user's route is not checked"
fi

# The README's lines without the filter: the job raw to a PostScript
# printer arrives as quendle wrote it; through ps2pdf it prints anywhere;
# bare, Debian's CUPS sends it raw to every printer, PDF or not.
"$quendle" "$work/lines.txt" > "$work/quendle.ps"
submit ps -o raw "$work/quendle.ps"
cmp -s "$work/quendle.ps" "$dir/printer/job-$job" || fail "lp -o raw changed the job"
if command -v ps2pdf >/dev/null 2>&1; then
  "$quendle" "$work/lines.txt" | ps2pdf - - > "$work/quendle.pdf"
  submit pdf < "$work/quendle.pdf"
  read_document && [ "$pages" = 3 ] || fail "quendle | ps2pdf - - | lp printed $pages pages, not 3"
fi
submit pdf < "$work/quendle.ps"
if grep -q '^application/octet-stream.*vnd.cups-raw' "$system_data/mime/mime.convs"; then
  cmp -s "$work/quendle.ps" "$dir/printer/job-$job" ||
    fail "bare lp did not send the job raw to the PDF printer"
fi

# The filter itself: a PDF file whose pages hold the text, laid out for
# the queue's page (here US Letter inside 12 points: 97 columns, 61 lines),
# and its answers to input and PPDs that cannot be used, with and without
# a scheduler.
PPD=$(ls "$server/conf/ppd/ps.ppd") "$filter" 1 user title 1 "" "$work/lines.txt" \
  > "$work/filtered.pdf" 2> "$work/filtered.err"
[ "$(head -c 9 "$work/filtered.pdf")" = '%PDF-1.4' ] ||
  fail "the filter's job does not begin with %PDF-1.4"
grep -Fqx 'DEBUG: quendletopdf: 97 columns, 61 lines a page, 10.00-point Courier' \
  "$work/filtered.err" || fail "the filter's layout for ps: $(grep DEBUG "$work/filtered.err")"
# An overstruck manual page, as man keeps it formatted, prints as its
# plain text does: bold and underline resolved, no backspace printed.
printf 'N\bNA\bAM\bME\bE\n     _\bl_\bp - print files\n' > "$work/overstruck.txt"
printf 'NAME\n     lp - print files\n' > "$work/plain.txt"
for text in overstruck plain; do
  PPD=$(ls "$server/conf/ppd/ps.ppd") "$filter" 1 user title 1 "" "$work/$text.txt" \
    > "$work/$text.pdf" 2> /dev/null
done
cmp -s "$work/overstruck.pdf" "$work/plain.pdf" ||
  fail "the filter printed an overstruck manual page otherwise than its plain text"
# A page filled to its last line (61 here) and a form feed or the end of
# the text behind it print no blank sheet, as CUPS's own text route prints
# none.
while IFS='|' read -r what tail want_pages; do
  awk -v tail="$tail" 'BEGIN { for (i = 1; i <= 61; i++) printf "line %d\n", i; printf "%s", tail }' \
    > "$work/full-page.txt"
  PPD=$(ls "$server/conf/ppd/ps.ppd") "$filter" 1 user title 1 "" "$work/full-page.txt" \
    > "$work/full-page.pdf" 2> /dev/null
  pages=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$work/full-page.pdf" 2>&1 |
    grep -c HiResBoundingBox || true)
  [ "$pages" = "$want_pages" ] || fail "$what behind a full page: $pages pages, not $want_pages"
done <<'EOF'
a form feed|\fnext page\n|2
the end of the text||1
two form feeds|\f\fnext page\n|3
EOF
# A Control-Z before more text prints as ?, where the text after it would
# be lost; at the end it ends the text, as DOS text has it.
printf 'before\032after\r\n\032' > "$work/control-z.txt"
printf 'before?after\r\n' > "$work/question.txt"
for text in control-z question; do
  PPD=$(ls "$server/conf/ppd/ps.ppd") "$filter" 1 user title 1 "" "$work/$text.txt" \
    > "$work/$text.pdf" 2> /dev/null
done
cmp -s "$work/control-z.pdf" "$work/question.pdf" ||
  fail "the filter lost the text after a Control-Z"
: > "$work/empty.txt"
printf 'junk\n' > "$work/broken.ppd"
while IFS='|' read -r ppd input want_error; do
  status=0
  PPD=$ppd "$filter" 1 user title 1 "" $input > "$work/out" 2> "$work/err" < /dev/null || status=$?
  grep -Fqx "ERROR: $want_error" "$work/err" || fail "filter, PPD '$ppd', $input: $(cat "$work/err")"
  [ $status = 1 ] || fail "filter, PPD '$ppd', $input: status $status"
  [ ! -s "$work/out" ] || fail "filter, PPD '$ppd', $input: wrote a job"
done <<EOF
|$work/empty.txt|the input is empty: nothing printed
||the input is empty: nothing printed
|$work/missing.txt|cannot open $work/missing.txt: No such file or directory
|$work|cannot read the text: Is a directory
$work/missing.ppd|$work/lines.txt|the PPD file $work/missing.ppd cannot be read: Unable to open PPD file
$work/broken.ppd|$work/lines.txt|the PPD file $work/broken.ppd cannot be read: Missing asterisk in column 1 on line 1
EOF
# A closed standard output stops the job, where the text's temporary file
# would take its number and the job be written over the text; short of
# descriptors, each message names the cause.
status=0
"$filter" 1 user title 1 "" < "$work/lines.txt" >&- 2> "$work/err" || status=$?
grep -Fqx "ERROR: standard output is closed: the job has nowhere to go" "$work/err" && [ $status = 1 ] ||
  fail "filter with standard output closed: status $status, $(grep ERROR "$work/err")"
if command -v prlimit >/dev/null 2>&1; then
  stopped=0
  for limit in 4 5 6 7 8; do
    status=0
    prlimit --nofile=$limit "$filter" 1 user title 1 "" "$work/lines.txt" > "$work/out" \
      2> "$work/err" || status=$?
    [ $status != 127 ] || continue # the loader itself had no descriptor left
    grep -q '^ERROR: ' "$work/err" || continue
    stopped=$((stopped + 1))
    grep -q '^ERROR: .*: Too many open files$' "$work/err" && [ $status = 1 ] ||
      fail "filter with $limit descriptors: status $status, $(grep ERROR "$work/err")"
  done
  [ $stopped -gt 0 ] || fail "no limit of descriptors stopped the filter"
fi
# A page beyond any printer stops the job: a custom size past what the PPD
# allows, or with no number for a side; without a PPD, one larger than any
# paper.  The PPD is cups-filters' own, one with custom sizes.
custom_ppd=/usr/share/ppd/cupsfilters/Fuji_Xerox-DocuPrint_CM305_df-PDF.ppd
while IFS='|' read -r ppd options want_error; do
  if [ -n "$ppd" ] && [ ! -f "$ppd" ]; then
    echo "cups: $ppd is not installed: $options is not checked"
    continue
  fi
  status=0
  PPD=$ppd "$filter" 1 user title 1 "$options" "$work/lines.txt" > "$work/out" 2> "$work/err" ||
    status=$?
  grep -Fqx "ERROR: $want_error" "$work/err" && [ $status = 1 ] && [ ! -s "$work/out" ] ||
    fail "filter, PPD '$ppd', $options: status $status, $(grep ERROR "$work/err")"
done <<EOF
$custom_ppd|PageSize=Custom.300x4e308|PageSize=Custom.300x4e308 cannot be used: give a custom size of at most 612x1008 points
$custom_ppd|PageSize=Custom.1e6x1e6|PageSize=Custom.1e6x1e6 cannot be used: give a custom size of at most 612x1008 points
|media=om_huge_100000x100000mm|media=om_huge_100000x100000mm cannot be used: give a page of at most 2378 mm a side (4A0)
|PageSize=Letter media=om_huge_100000x100000mm|media=om_huge_100000x100000mm cannot be used: give a page of at most 2378 mm a side (4A0)
EOF
status=0
cupsfilter -c "$server/conf/cups-files.conf" -i text/x-quendle -m application/pdf -o cpi=0 \
  "$work/lines.txt" > "$work/out" 2> "$work/err" || status=$?
[ $status != 0 ] && grep -q 'ERROR: cpi=0 cannot be used' "$work/err" ||
  fail "cupsfilter with cpi=0: status $status, $(grep ERROR "$work/err")"

# The Debian packages: quendle's holds the program alone; quendle-cups the
# filter where CUPS looks, mode 0755, the MIME files, the scripts that
# reload CUPS, and libcups and quendle among its dependencies.  cpack
# lists the filter's libraries with file and dpkg-shlibdeps.
package_tools_missing=
for tool in cpack dpkg-deb file dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || package_tools_missing="$package_tools_missing $tool"
done
if [ -n "$package_tools_missing" ]; then
  echo "cups: the packages are not checked; not installed:$package_tools_missing (Debian: file, dpkg-dev)"
else
  (cd "$build" && cpack -G DEB -B "$dir/package" >/dev/null)
  program=$(ls "$dir"/package/quendle_*.deb)
  filter_package=$(ls "$dir"/package/quendle-cups_*.deb)
  dpkg-deb -c "$program" | grep -v '/$' | awk '{ print $1, $6 }' > "$work/contents"
  printf '%s\n' '-rwxr-xr-x ./usr/bin/quendle' '-rw-r--r-- ./usr/share/man/man1/quendle.1' |
    cmp -s - "$work/contents" || fail "quendle's package holds $(cat "$work/contents")"
  dpkg-deb -c "$filter_package" | grep -v '/$' | awk '{ print $1, $6 }' > "$work/contents"
  printf '%s\n' '-rwxr-xr-x ./usr/lib/cups/filter/quendletopdf' \
    '-rw-r--r-- ./usr/share/cups/mime/quendle.convs' \
    '-rw-r--r-- ./usr/share/cups/mime/quendle.types' |
    cmp -s - "$work/contents" || fail "quendle-cups holds $(cat "$work/contents")"
  dpkg-deb --ctrl-tarfile "$filter_package" | tar -tvf - | awk '{ print $1, $6 }' > "$work/control"
  for script in postinst postrm; do
    grep -qx -- "-rwxr-xr-x ./$script" "$work/control" || fail "quendle-cups: no executable $script"
    cmp -s "$source/cups/$script" "$(dpkg-deb -e "$filter_package" "$work/DEBIAN" &&
      echo "$work/DEBIAN/$script")" || fail "quendle-cups: $script is not cups/$script"
    sh -n "$source/cups/$script" || fail "$script: syntax"
  done
  depends=$(dpkg-deb -f "$filter_package" Depends)
  case $depends in *'quendle (= '*libcups2*) ;; *) fail "quendle-cups depends on: $depends" ;; esac
fi

if [ $failures -gt 0 ]; then
  echo "$failures failures; the scheduler's log is $server/log/error_log"
  exit 1
fi
echo "cups: ok"
