// quendletops: the CUPS filter that prints text as quendle does.  CUPS
// runs it as `quendletops job user title copies options [file]` for a job
// of type text/x-quendle; it writes quendle's job for the settings that fit
// the text to the queue's page, behind a "%!" line, the page size and a
// clip to the printable area.  CUPS turns that into PDF (gstopdf) and on
// to the printer, which is where page ranges, number-up, copies and the
// page log are done, for every kind of queue alike.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  OutputStream& out = output_stream();
  write_sheet_setup(out, page);
  double spacing = derive_settings(settings);
  write_prologue(out, settings, spacing);
  attach_input(text, text_fd);
  convert_file(text, settings, out);
  put_raw(out, END_OF_JOB);
  if (text.read_error != 0)
    stop_job(std::string("cannot read the text: ") + std::strerror(text.read_error));
  if (int error = finish_output(out); error != 0) {
    stop_job(std::string("cannot write the job: ") + std::strerror(error));
  }
}

}  // namespace

}  // namespace quendle::cups

int main(int argc, char** argv) {
  quendle::cups::open_standard_descriptors();
  quendle::cups::run_filter(argc, argv);
  return 0;
}
