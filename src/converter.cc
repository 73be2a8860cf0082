#include "converter.h"

#include <array>
#include <cstdint>

namespace quendle {

namespace {

enum class ByteClass : unsigned char { printable, tab, line_feed, carriage_return, form_feed };

// Every byte that cannot stand in the output is printed as "?", so the table
// knows only the four layout bytes and the printable rest.
constexpr std::array<ByteClass, 256> BYTE_CLASS = [] {
  std::array<ByteClass, 256> table{};
  table['\t'] = ByteClass::tab;
  table['\n'] = ByteClass::line_feed;
  table['\r'] = ByteClass::carriage_return;
  table['\f'] = ByteClass::form_feed;
  return table;
}();

constexpr bool stands_in_output(int c) { return c >= 32 && c < 128; }

// Closes the line with n and opens the next string; the page is full when
// page_line passes `length`.
void end_line(OutputStream& out, std::int32_t& page_line, std::int16_t length) {
  put_text(out, ") n\n");
  if (++page_line > length) {
    put_text(out, "p\n");
    page_line = 1;
  }
  put_byte(out, '(');
}

}  // namespace

void put_text_char(OutputStream& out, unsigned char c) {
  if (c < 32 || c > 126) {
    put_byte(out, '\\');
    put_byte(out, static_cast<unsigned char>('0' + (c >> 6)));
    put_byte(out, static_cast<unsigned char>('0' + ((c >> 3) & 7)));
    put_byte(out, static_cast<unsigned char>('0' + (c & 7)));
  } else {
    if (c == '(' || c == ')' || c == '\\') put_byte(out, '\\');
    put_byte(out, c);
  }
}

void convert_file(InputStream& in, const JobSettings& settings,
                  OutputStream& out) {
  // Wider than the settings: a line of tabs can run the column far past
  // 32767, and page_line must reach length + 1 for a length of 32767.
  std::int32_t page_line = 1;
  std::int64_t column = 0;
  // Below 1 a tab stop would divide by zero or lie behind the column;
  // such a TAB moves one column, as with tab_width 1.
  const std::int64_t tab_width = settings.tab_width < 1 ? 1 : settings.tab_width;

  put_byte(out, '(');
  for (int c; (c = read_byte(in)) != END_OF_STREAM;) {
    switch (BYTE_CLASS[c]) {
      case ByteClass::tab:
        for (std::int64_t stop = column + tab_width - column % tab_width;
             column < stop; ++column) {
          put_text_char(out, ' ');
        }
        break;
      case ByteClass::line_feed:
        end_line(out, page_line, settings.length);
        column = 0;
        break;
      case ByteClass::carriage_return:
        put_text(out, ") r\n(");
        column = 0;
        break;
      case ByteClass::form_feed:
        put_text(out, ") n p\n(");
        page_line = 1;
        column = 0;
        break;
      case ByteClass::printable:
        if (column >= settings.width) {
          end_line(out, page_line, settings.length);
          column = 0;
        }
        put_text_char(out, static_cast<unsigned char>(stands_in_output(c) ? c : '?'));
        ++column;
        break;
    }
  }
  put_text(out, ") n p\n\f");
}

}  // namespace quendle
