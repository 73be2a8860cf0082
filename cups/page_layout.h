// The layout of a CUPS job on its page: the sheet and its printable area,
// the text options that CUPS users give (cpi, lpi, margins, orientation,
// wrap), and the quendle settings that fit the text to that page.
#ifndef QUENDLE_CUPS_PAGE_LAYOUT_H
#define QUENDLE_CUPS_PAGE_LAYOUT_H

#include <optional>
#include <string>

#include "job_settings.h"

namespace quendle::cups {

// A sheet as the printer holds it, in points: its size and the box it can
// print in, measured from its lower-left corner.
struct Sheet {
  double width = 0, length = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
};

// What the job's options ask of the text.  A margin is the distance from
// an edge of the page as it is read, in points; unset, the printable area
// decides.
struct TextRequest {
  double chars_per_inch = 0;  // 0: quendle's own size
  double lines_per_inch = 0;  // 0: quendle's own pitch, size + 2
  std::optional<double> margin_left, margin_right, margin_top, margin_bottom;
  // How the page as it is read lies on the sheet, counter-clockwise: 0, 90
  // (landscape), 180 or 270.
  int angle = 0;
  bool wrap = true;
};

// The page as it is read: the sheet turned by `angle`, with the printable
// area where it then lies.  The job is laid out and written upright on
// that page, and the pdftopdf filter of CUPS turns it onto the sheet, as it
// turns any page for orientation-requested; a job that turned itself
// would be turned twice.
Sheet page_as_read(const Sheet& sheet, int angle);

// Fits the text to `page`, a page as it is read: the size and pitch, the offset and top
// margin inside the printable area, and, with wrap, the columns that fit
// between the margins; the length always leaves at least one line's pitch
// free at the foot of the printable area, so that the printer never has to
// start a page on its own.  Returns the reason when no line fits, else an
// empty string.
std::string lay_out(const Sheet& page, const TextRequest& request, JobSettings& settings);

// The width of a character of Courier, the font of every CUPS job, as a
// fraction of its size.
inline constexpr double COURIER_ADVANCE = 0.6;

}  // namespace quendle::cups

#endif
