/*
 * Parses a job's option string, finds its sheet, turns that to the reading angle and fits the text
 * settings to it, stopping at the first problem.
 */
#include "job_request.h"

#include <cstdlib>

#include <cups/cups.h>

#include "sheet.h"
#include "text_options.h"

namespace quendle::cups {

std::string read_job_request(const char* options, Sheet& page, JobSettings& settings) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options, 0, &parsed);
  TextRequest request;
  Sheet sheet;
  std::string problem = read_text_options(count, parsed, request);
  if (problem.empty()) problem = find_sheet(std::getenv("PPD"), count, parsed, sheet);
  // Both readers above use the parsed array; freeing it before the return covers failures too.
  cupsFreeOptions(count, parsed);
  if (!problem.empty()) return problem;
  // The turn precedes lay_out, which measures margins on the turned page: at 90, width and length
  // swap.
  page = page_as_read(sheet, request.angle);
  return lay_out(page, request, settings);
}

}  // namespace quendle::cups
