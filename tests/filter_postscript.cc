// filter_postscript options file: the job that quendletopdf prints, as a
// PostScript job instead: the same options, PPD (from the environment),
// layout and spelling of the text, with quendle's prologue and body behind
// a "%!" line, the page size and a clip to the printable area, which the
// prologue measures as its page.  What the interpreter prints from it is
// what the filter's PDF must show (pdf_pages.sh).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "converter.h"
#include "job_request.h"
#include "prologue.h"
#include "streams.h"
#include "text_input.h"

namespace {

using namespace quendle;

void put_point(OutputStream& out, double x, double y, std::string_view then) {
  RealText text;
  put_text(out, format_real(x, text));
  put_text(out, " ");
  put_text(out, format_real(y, text));
  put_text(out, then);
}

int fail(const std::string& problem) {
  std::fprintf(stderr, "filter_postscript: %s\n", problem.c_str());
  return 1;
}

InputStream text;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: filter_postscript options file");
  cups::Sheet page;
  JobSettings settings;
  if (std::string problem = cups::read_job_request(argv[1], page, settings); !problem.empty()) {
    return fail(problem);
  }
  const int from = open(argv[2], O_RDONLY);
  std::FILE* spelled = std::tmpfile();
  if (from < 0 || spelled == nullptr) return fail(std::strerror(errno));
  if (std::string problem = cups::copy_as_ascii(from, fileno(spelled)); !problem.empty()) {
    return fail(problem);
  }
  if (lseek(fileno(spelled), 0, SEEK_SET) != 0) return fail(std::strerror(errno));
  open_standard_streams();
  OutputStream& out = output_stream();
  put_text(out, "%!PS\n<< /PageSize [");
  put_point(out, page.width, page.length, "] >> setpagedevice\nnewpath ");
  put_point(out, page.left, page.bottom, " moveto ");
  put_point(out, page.right, page.bottom, " lineto ");
  put_point(out, page.right, page.top, " lineto ");
  put_point(out, page.left, page.top, " lineto closepath clip newpath\n");
  const double spacing = derive_settings(settings);
  write_prologue(out, settings, spacing);
  attach_input(text, fileno(spelled));
  convert_file(text, settings, out);
  put_raw(out, END_OF_JOB);
  if (text.read_error != 0)
    return fail(std::string("cannot read the text: ") + std::strerror(text.read_error));
  return finish_output(out) == 0 ? 0 : fail("cannot write the job");
}
