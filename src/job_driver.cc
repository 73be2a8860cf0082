#include "job_driver.h"

#include <span>

#include "converter.h"
#include "job_settings.h"
#include "options.h"
#include "prologue.h"
#include "streams.h"

namespace quendle {

namespace {

// One input is open at a time, so one buffer serves them all.
InputStream current_input;

// Converts an open input; a read error still leaves its body complete, and
// is reported and counted like a failed open.  The output file itself is
// refused as an input, since each byte read from it comes back as one
// written to it, without end.
void convert_input(std::string_view name, const JobSettings& settings, int& error_count) {
  if (is_output_file(current_input)) {
    report_failure(name, "input file is output file");
    ++error_count;
    return;
  }
  convert_file(current_input, settings, output_stream());
  if (current_input.read_error != 0) {
    report_error(name, current_input.read_error);
    ++error_count;
  }
}

}  // namespace

void run_job(int argc, char** argv) {
  int error_count = 0;
  JobSettings settings;
  open_standard_streams();

  std::span<char* const> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::span<char* const> names = args.subspan(parse_options(args, settings, error_count));
  double spacing = derive_settings(settings);
  write_prologue(output_stream(), settings, spacing);

  if (names.empty()) {
    attach_input(current_input, 0);
    convert_input("standard input", settings, error_count);
  }
  for (const char* name : names) {
    if (int error = open_input(current_input, name); error != 0) {
      report_error(name, error);
      ++error_count;
      continue;
    }
    convert_input(name, settings, error_count);
    close_input(current_input);
  }

  put_raw(output_stream(), END_OF_JOB);
  end_run(error_count);
}

}  // namespace quendle

int main(int argc, char** argv) { quendle::run_job(argc, argv); }
