// The filter's job as a PDF file: the converter's body of strings and
// procedure calls turned into one content stream a page, in Courier at the
// job's size, each line where quendle's PostScript job would show it.
#ifndef QUENDLE_CUPS_PDF_JOB_H
#define QUENDLE_CUPS_PDF_JOB_H

#include "job_settings.h"
#include "page_layout.h"
#include "streams.h"

namespace quendle::cups {

// Reads the converter's body from `body` (a file descriptor at the start
// of it) and writes the whole PDF file to `out`, a page at a time as each
// page ends: `page` is the page as it is read, `settings` and `spacing`
// what derive_settings gave.  `scratch` is an empty file, read and written
// at any offset, that holds the cross-reference table until the end, so
// that memory stays the same for any number of pages.  Gives the errno of
// a failed read of `body` or use of `scratch`, else 0; a failed write is
// kept in `out.write_error`.
int write_pdf_job(int body, int scratch, const Sheet& page, const JobSettings& settings,
                  double spacing, OutputStream& out);

}  // namespace quendle::cups

#endif
