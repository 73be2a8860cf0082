// quendletopdf: the CUPS filter that prints text as quendle does.  CUPS
// runs it as `quendletopdf job user title copies options [file]` for a job
// of type text/x-quendle; it writes a PDF file of the pages that quendle's
// job would print for the settings that fit the text to the queue's page.
// CUPS's pdftopdf takes it from there to the printer, which is where page
// ranges, number-up, copies and the page log are done, for every kind of
// queue alike.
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
#include "job_request.h"
#include "pdf_job.h"
#include "streams.h"
#include "text_input.h"

namespace quendle::cups {

namespace {

InputStream text;
// The converter's body of the job, which write_pdf_job reads back.
OutputStream body;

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

// A temporary file, unlinked at once; CUPS removes the job's folder
// should the filter die anyway.
int temporary_file() {
  char name[1024];
  int fd = cupsTempFd(name, sizeof name);
  if (fd < 0) stop_job(std::string("cannot make a temporary file: ") + std::strerror(errno));
  unlink(name);
  return fd;
}

// The text, spelled in ASCII, in a temporary file.
int ready_text(int argc, char** argv) {
  int from = 0;
  if (argc == 7 && (from = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
    stop_job(std::string("cannot open ") + argv[6] + ": " + std::strerror(errno));
  }
  int to = temporary_file();
  stop_if(copy_as_ascii(from, to));
  if (from != 0) close(from);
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
  if (argc < 6 || argc > 7) stop_job("usage: quendletopdf job user title copies options [file]");
  Sheet page;
  JobSettings settings;
  stop_if(read_job_request(argv[5], page, settings));
  const double spacing = derive_settings(settings);
  std::fprintf(stderr, "DEBUG: quendletopdf: %d columns, %d lines a page, %.2f-point Courier\n",
               settings.width, settings.length, static_cast<double>(settings.size));

  int text_fd = ready_text(argc, argv);
  open_standard_streams();
  body.fd = temporary_file();
  attach_input(text, text_fd);
  convert_file(text, settings, body);
  if (text.read_error != 0)
    stop_job(std::string("cannot read the text: ") + std::strerror(text.read_error));
  drain(body);
  if (body.write_error != 0 || lseek(body.fd, 0, SEEK_SET) != 0) {
    stop_job(std::string("temporary file: ") +
             std::strerror(body.write_error != 0 ? body.write_error : errno));
  }
  OutputStream& out = output_stream();
  if (int error = write_pdf_job(body.fd, temporary_file(), page, settings, spacing, out);
      error != 0) {
    stop_job(std::string("temporary file: ") + std::strerror(error));
  }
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
