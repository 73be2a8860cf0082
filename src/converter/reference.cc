/*
 * Keeps one string open while reading: convert_file opens it, each ending closes it and starts the
 * next, and the end of input closes the last. Characters pass through put_escaped, endings do not.
 * end_line updates the page line, but its caller must reset the column.
 */
#include "converter/reference.h"

#include <cstdint>

namespace quendle::reference {

namespace {

// A character as it goes into a string, with no table: the escapes written
// out as the rule reads.
void put_escaped(OutputStream& out, unsigned char c) {
  if (c < 32 || c > 126) {
    // From convert_file only 127 gets here, as \177.
    put_byte(out, '\\');
    put_byte(out, static_cast<unsigned char>('0' + (c >> 6)));
    put_byte(out, static_cast<unsigned char>('0' + ((c >> 3) & 7)));
    put_byte(out, static_cast<unsigned char>('0' + (c & 7)));
    return;
  }
  if (c == '(' || c == ')' || c == '\\') put_byte(out, '\\');
  put_byte(out, c);
}

void end_line(OutputStream& out, std::int32_t& page_line, std::int16_t length) {
  put_text(out, ") n\n");
  if (++page_line > length) {
    put_text(out, "p\n");
    page_line = 1;
  }
  put_byte(out, '(');
}

}  // namespace

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  std::int32_t page_line = 1;
  std::int64_t column = 0;
  const std::int64_t tab_width = settings.tab_width < 1 ? 1 : settings.tab_width;

  put_byte(out, '(');
  for (int c; (c = read_byte(in)) != END_OF_STREAM;) {
    if (c < 32 && c != '\t' && c != '\n' && c != '\f' && c != '\r') c = '?';
    if (c >= 128) c = '?';
    switch (c) {
      case '\t':
        // At column 5 with width 8, three spaces reach 8; the page width is not checked here.
        for (std::int64_t stop = column + tab_width - column % tab_width; column < stop; ++column) {
          put_escaped(out, ' ');
        }
        break;
      case '\n':
        end_line(out, page_line, settings.length);
        column = 0;
        break;
      case '\r':
        put_text(out, ") r\n(");
        column = 0;
        break;
      case '\f':
        put_text(out, ") n p\n(");
        page_line = 1;
        column = 0;
        break;
      default:
        // Tested before writing, so a line of exactly `width` characters gets no extra break.
        if (column >= settings.width) {
          end_line(out, page_line, settings.length);
          column = 0;
        }
        put_escaped(out, static_cast<unsigned char>(c));
        ++column;
        break;
    }
  }
  put_text(out, ") n p\n\f");
}

}  // namespace quendle::reference
