// The sheet a CUPS job prints on: the page size and printable area that
// the queue's PPD gives for the job's options, or without a PPD the
// job's media.
#ifndef QUENDLE_CUPS_SHEET_H
#define QUENDLE_CUPS_SHEET_H

#include <string>

#include <cups/cups.h>

#include "page_layout.h"

namespace quendle::cups {

// Without a PPD and without a media option the sheet is US Letter, and
// without a PPD the printable area stops this far short of every edge.
inline constexpr double MARGIN_WITHOUT_PPD = 18.0;

// Finds the sheet: from the PPD named `ppd_path` (null or empty when the
// queue has none) with the job's options marked, which is how CUPS turns
// media and PageSize into a size, else from the media or PageSize option.
// Returns the message when neither gives a sheet that can be used, else an
// empty string.
std::string find_sheet(const char* ppd_path, int option_count, cups_option_t* options,
                       Sheet& sheet);

}  // namespace quendle::cups

#endif
