// Fuzzes the option parser, read_number, derive_settings and the prologue.
// The input is an argument list, the arguments separated by NUL bytes.
// Arguments that end the run (-v, -?, an illegal option) are left out, since
// the run would exit.  The prologue must be the fixed procedures and setup
// lines with each setting in the job's number form, within half a tenth.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "job_settings.h"
#include "options.h"
#include "prologue.h"
#include "streams.h"
#include "test_support.h"

namespace quendle::fuzz {
namespace {

bool ends_the_run(std::string_view argument) {
  return argument.starts_with('-') &&
         (argument.size() < 2 ||
          std::string_view("rfshpomtwl").find(argument[1]) == std::string_view::npos);
}

// Takes `text` from the front of `job`.
void expect(std::string_view& job, std::string_view text) {
  check(job.starts_with(text), "a fixed text of the prologue", job);
  job.remove_prefix(text.size());
}

// Takes a number in the "%.1f" form from the front of `job` and checks it
// against `value`.
void expect_number(std::string_view& job, double value) {
  std::size_t length = job.starts_with('-') ? 1 : 0;
  std::size_t digits = length;
  while (length < job.size() && job[length] >= '0' && job[length] <= '9') ++length;
  check(length > digits && length + 1 < job.size() && job[length] == '.' &&
            job[length + 1] >= '0' && job[length + 1] <= '9',
        "a number with one decimal", job);
  std::string text(job.substr(0, length + 2));
  job.remove_prefix(length + 2);
  double written = std::strtod(text.c_str(), nullptr);
  // One decimal is half a tenth off at most; sixteen significant digits add
  // a few parts in 10^16 of the value.
  check(std::fabs(written - value) <= 0.0500001 + std::fabs(value) * 1e-15,
        "the number is the value", text);
  check(text != "-0.0" || (value < 0 && value > -0.05), "-0.0 only for a small negative");
}

}  // namespace
}  // namespace quendle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendle;
  using namespace quendle::fuzz;
  std::vector<std::string> arguments;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && arguments.size() < 64) {
    std::size_t end = std::min(rest.find('\0'), rest.size());
    std::string_view argument = rest.substr(0, end);
    if (!ends_the_run(argument)) arguments.emplace_back(argument);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(argument.data());

  JobSettings settings;
  int error_count = 0;
  std::size_t first_name = parse_options(args, settings, error_count);
  check(error_count == 0, "no option was illegal");
  check(first_name <= args.size(), "the names lie in the arguments");
  for (std::size_t i = 0; i < first_name; ++i) {
    double number = read_number(std::string_view(args[i]).substr(2));
    check(!std::isnan(number), "read_number gives a number");
  }
  const double spacing = derive_settings(settings);
  check(settings.pitch != 0 || settings.size == -2.0f, "a pitch of 0 becomes size + 2");

  auto out = std::make_unique<OutputStream>();
  out->fd = memory_file();
  write_prologue(*out, settings, spacing);
  drain(*out);
  const std::string written = contents(out->fd);
  close(out->fd);

  std::string_view job = written;
  expect(job, "\x04\r\n");
  for (std::string_view line : PROLOGUE_PROCS) {
    expect(job, line);
    expect(job, "\r\n");
  }
  expect(job, "/");
  expect(job, test::dos(settings.font));
  expect(job, " findfont ");
  expect_number(job, settings.size);
  expect(job, " scalefont setfont\r\n/linepitch ");
  expect_number(job, -static_cast<double>(settings.pitch));
  expect(job, " def\r\n/spacing ");
  expect_number(job, spacing);
  expect(job, " def\r\n/coffset ");
  expect_number(job, static_cast<double>(settings.offset) + 4.0);
  expect(job, " def\r\n/noffset ");
  expect_number(job, static_cast<double>(settings.even_offset) + 4.0);
  expect(job, " def\r\n");
  if (settings.angle != 0) {
    expect_number(job, settings.angle);
    expect(job, " rotate\r\n");
  }
  expect(job,
         "clippath pathbbox\r\n/pgtop exch def\r\npop /y exch def y translate\r\n"
         "/pgtop pgtop y sub ");
  expect_number(job, settings.topmargin);
  expect(job, " sub linepitch add def\r\ncoffset 0 translate\r\nnewpath 0 pgtop moveto\r\n");
  check(job.empty(), "nothing after the setup", job);
  return 0;
}
