// What a CUPS job asks of the text: its options and the queue's PPD read
// into the page as it is read and the quendle settings that fit the text
// to it.
#ifndef QUENDLE_CUPS_JOB_REQUEST_H
#define QUENDLE_CUPS_JOB_REQUEST_H

#include <string>

#include "job_settings.h"
#include "page_layout.h"

namespace quendle::cups {

// Reads `options`, the job's options as CUPS hands them to a filter, and
// the PPD that the environment's PPD names (none without it); fills `page`
// and `settings`.  Returns the message for the first thing that cannot be
// used, else an empty string.
std::string read_job_request(const char* options, Sheet& page, JobSettings& settings);

}  // namespace quendle::cups

#endif
