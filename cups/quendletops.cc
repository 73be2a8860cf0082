// quendletops: the CUPS filter that prints text as quendle does.  CUPS
// runs it as `quendletops job user title copies options [file]` for a job
// of type text/x-quendle; it writes quendle's job for the settings that fit
// the text to the queue's page, behind a "%!" line, the page size and a
// clip to the printable area.  CUPS turns that into PDF (gstopdf) and on
// to the printer, which is where page ranges, number-up, copies and the
// page log are done, for every kind of queue alike.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter.h"
#include "page_layout.h"
#include "prologue.h"
#include "sheet.h"
#include "streams.h"
#include "text_input.h"
#include "text_options.h"

namespace quendle::cups {

namespace {

InputStream text;
// The job on its way to standard output (leave_out_blank_pages).
OutputStream job;

constexpr int MESSAGE_WAIT_MILLISECONDS = 5000;

// The scheduler reads every filter's messages from one pipe and keeps the
// first error it learns of; the filter's exit could reach it before the
// message does, and the job would then say only "Filter failed".  So the
// filter waits, a few seconds at most, until the scheduler has read the
// pipe empty.
void wait_until_read() {
  struct stat status;
  if (fstat(2, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  for (int waited = 0; waited < MESSAGE_WAIT_MILLISECONDS; waited += 10) {
    int unread = 0;
    if (ioctl(2, FIONREAD, &unread) != 0 || unread == 0) return;
    usleep(10 * 1000);
  }
}

// Every failure ends the job the same way: a message CUPS shows as the
// job's state (`lpstat -l`), and a status that stops the job.
[[noreturn]] void stop_job(const std::string& problem) {
  std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
  std::fflush(stderr);
  wait_until_read();
  std::exit(1);
}

void stop_if(const std::string& problem) {
  if (!problem.empty()) stop_job(problem);
}

// The text in a temporary file, which CUPS removes with the job's folder
// should the filter die, and which is unlinked at once anyway.
int ready_text(int argc, char** argv) {
  int from = 0;
  if (argc == 7 && (from = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
    stop_job(std::string("cannot open ") + argv[6] + ": " + std::strerror(errno));
  }
  char name[1024];
  int to = cupsTempFd(name, sizeof name);
  if (to < 0) stop_job(std::string("cannot make a temporary file: ") + std::strerror(errno));
  unlink(name);
  stop_if(copy_as_ascii(from, to));
  if (lseek(to, 0, SEEK_SET) != 0) stop_job(std::string("temporary file: ") + std::strerror(errno));
  return to;
}

// A standard descriptor that is closed would be taken by the next file
// opened: the text's temporary file as standard output, and the job
// written over the text.  So each one closed is opened on /dev/null, and
// a closed standard output stops the job: the job has nowhere to go.
void open_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    output_closed = output_closed || fd == 1;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::exit(1);
  }
  if (output_closed) stop_job("standard output is closed: the job has nowhere to go");
}

// A line end that fills a page, then an empty page, as the converter
// writes them where a form feed or the end of the text comes right behind
// that line end: it would print a blank sheet, where CUPS's own text route
// prints none.  The empty page is left out, and what follows it stays.
constexpr std::string_view BLANK_PAGE = ") n\r\np\r\n() n p\r\n";
constexpr std::string_view FILLED = ") n\r\np\r\n";

// Copies the job from `from` to `to`, but for each BLANK_PAGE behind which
// a string opens (a form feed's) or the job ends (the text's); gives the
// errno of a failed read or write, or 0.
int leave_out_blank_pages(int from, int to) {
  static char block[STREAM_BUFFER_SIZE + BLANK_PAGE.size()];
  std::size_t carried = 0;  // what a match and the byte behind it may still take in
  for (;;) {
    ssize_t got = read(from, block + carried, STREAM_BUFFER_SIZE);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    const std::string_view bytes(block, carried + static_cast<std::size_t>(got));
    // Up to here a match has the byte behind it in hand; at the end of the
    // job, everything.
    const std::size_t settled =
        got == 0 ? bytes.size() : bytes.size() - std::min(bytes.size(), BLANK_PAGE.size());
    std::size_t next = 0;
    for (std::size_t at = bytes.find(BLANK_PAGE); at < settled;
         at = bytes.find(BLANK_PAGE, at + 1)) {
      const std::size_t behind = at + BLANK_PAGE.size();
      if (at < next || behind >= bytes.size() || (bytes[behind] != '(' && bytes[behind] != '\f')) {
        continue;
      }
      if (!write_all(to, bytes.data() + next, at - next) ||
          !write_all(to, FILLED.data(), FILLED.size())) {
        return errno;
      }
      next = behind;
    }
    const std::size_t written = std::max(next, settled);
    if (!write_all(to, bytes.data() + next, written - next)) return errno;
    carried = bytes.size() - written;
    std::memmove(block, bytes.data() + written, carried);
    if (got == 0) return 0;
  }
}

void run_filter(int argc, char** argv) {
  if (argc < 6 || argc > 7) stop_job("usage: quendletops job user title copies options [file]");
  cups_option_t* options = nullptr;
  int option_count = cupsParseOptions(argv[5], 0, &options);
  TextRequest request;
  stop_if(read_text_options(option_count, options, request));
  Sheet sheet;
  stop_if(find_sheet(std::getenv("PPD"), option_count, options, sheet));
  Sheet page = page_as_read(sheet, request.angle);
  JobSettings settings;
  stop_if(lay_out(page, request, settings));
  cupsFreeOptions(option_count, options);
  std::fprintf(stderr, "DEBUG: quendletops: %d columns, %d lines a page, %.2f-point Courier\n",
               settings.width, settings.length, static_cast<double>(settings.size));

  int text_fd = ready_text(argc, argv);
  open_standard_streams();
  char name[1024];
  job.fd = cupsTempFd(name, sizeof name);
  if (job.fd < 0) stop_job(std::string("cannot make a temporary file: ") + std::strerror(errno));
  unlink(name);
  OutputStream& out = job;
  write_sheet_setup(out, page);
  double spacing = derive_settings(settings);
  write_prologue(out, settings, spacing);
  attach_input(text, text_fd);
  convert_file(text, settings, out);
  put_raw(out, END_OF_JOB);
  if (text.read_error != 0)
    stop_job(std::string("cannot read the text: ") + std::strerror(text.read_error));
  drain(out);
  if (out.write_error != 0)
    stop_job(std::string("cannot write the job: ") + std::strerror(out.write_error));
  if (lseek(out.fd, 0, SEEK_SET) != 0)
    stop_job(std::string("temporary file: ") + std::strerror(errno));
  if (int error = leave_out_blank_pages(out.fd, 1); error != 0 || close(1) != 0) {
    stop_job(std::string("cannot write the job: ") + std::strerror(error != 0 ? error : errno));
  }
}

}  // namespace

}  // namespace quendle::cups

int main(int argc, char** argv) {
  quendle::cups::open_standard_descriptors();
  quendle::cups::run_filter(argc, argv);
  return 0;
}
