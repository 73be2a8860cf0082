#include "page_layout.h"

#include <algorithm>
#include <cmath>

namespace quendle::cups {

namespace {

// A count of whole steps in `room`, kept within what a setting holds; a
// hair of rounding must not cost a column.
int whole_steps(double room, double step) {
  double steps = std::floor(room / step + 1e-9);
  return static_cast<int>(std::clamp(steps, -1.0, 32767.0));
}

}  // namespace

Sheet page_as_read(const Sheet& sheet, int angle) {
  // The unprintable margins, each named by its edge of the sheet.
  double left = sheet.left, bottom = sheet.bottom;
  double right = sheet.width - sheet.right, top = sheet.length - sheet.top;
  auto page = [](double width, double length, double left, double bottom, double right,
                 double top) {
    return Sheet{width, length, left, bottom, width - right, length - top};
  };
  switch (angle) {
    // A quarter turn counter-clockwise: the page's top is the sheet's left
    // edge, its left the sheet's foot.
    case 90: return page(sheet.length, sheet.width, bottom, right, top, left);
    case 180: return page(sheet.width, sheet.length, right, top, left, bottom);
    case 270: return page(sheet.length, sheet.width, top, left, bottom, right);
    default: return sheet;
  }
}

std::string lay_out(const Sheet& page, const TextRequest& request, JobSettings& settings) {
  if (request.chars_per_inch > 0) {
    settings.size = to_single(72.0 / request.chars_per_inch / COURIER_ADVANCE);
  }
  // As CUPS prints text, 6 lines an inch unless lpi says otherwise,
  // whatever the size: wider characters do not mean fewer lines.
  settings.pitch = to_single(72.0 / (request.lines_per_inch > 0 ? request.lines_per_inch : 6));

  // The job puts the first column 4 points right of its offset, and the
  // first line's top at the top margin below the printable area.
  double text_left = request.margin_left ? std::max(*request.margin_left, page.left)
                                         : page.left + settings.offset + 4;
  settings.offset = settings.even_offset = to_single(text_left - page.left - 4);
  double text_right = std::min(page.width - request.margin_right.value_or(0), page.right);
  double text_top = request.margin_top ? std::min(page.length - *request.margin_top, page.top)
                                       : page.top - settings.topmargin;
  settings.topmargin = to_single(page.top - text_top);
  double text_bottom = std::max(request.margin_bottom.value_or(0), page.bottom);

  int columns = whole_steps(text_right - text_left, COURIER_ADVANCE * settings.size);
  if (columns < 1) return "not one column fits on the page with these margins and cpi";
  if (request.wrap) settings.width = static_cast<std::int16_t>(columns);
  int lines = whole_steps(text_top - text_bottom, settings.pitch) - 1;
  if (lines < 1) return "not one line fits on the page with these margins and lpi";
  settings.length = static_cast<std::int16_t>(lines);
  return "";
}

}  // namespace quendle::cups
