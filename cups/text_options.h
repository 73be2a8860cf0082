// The job's text options as CUPS hands them to a filter, read with libcups
// into the request that page_layout fits to the page.
#ifndef QUENDLE_CUPS_TEXT_OPTIONS_H
#define QUENDLE_CUPS_TEXT_OPTIONS_H

#include <string>

#include <cups/cups.h>

#include "page_layout.h"

namespace quendle::cups {

// Reads cpi, lpi, page-left, page-right, page-top, page-bottom, landscape,
// orientation-requested and wrap.  Returns the message for the first value
// that cannot be used, else an empty string.
std::string read_text_options(int option_count, cups_option_t* options, TextRequest& request);

}  // namespace quendle::cups

#endif
