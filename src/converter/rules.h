// The byte rules of the body, each written once: what class a byte is, how
// a character goes into a string, the texts that end a line, where a tab
// stops and when CR LF is one line end.  Every path of the converter takes
// them from here; the plain loop (reference.cc) spells them out again on
// purpose, as the independent definition the fast paths are tested against.
#ifndef QUENDLE_CONVERTER_RULES_H
#define QUENDLE_CONVERTER_RULES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "streams.h"

namespace quendle {

// The tables of the converter are shared by every kernel: data, the same
// for every instruction set.  Its functions, here and in the other headers,
// stand in an unnamed namespace: each kernel's source file compiles its own
// copy with its own instruction set, so that no copy built for AVX2 can
// stand in for another one at link time.

enum class ByteClass : unsigned char {
  character,  // printable, or a byte that prints as "?"
  tab,
  line_feed,
  carriage_return,
  form_feed,
  end_of_text,  // Control-Z
};

inline constexpr std::array<ByteClass, 256> BYTE_CLASS = [] {
  std::array<ByteClass, 256> table{};
  table['\t'] = ByteClass::tab;
  table['\n'] = ByteClass::line_feed;
  table['\r'] = ByteClass::carriage_return;
  table['\f'] = ByteClass::form_feed;
  table[CONTROL_Z] = ByteClass::end_of_text;
  return table;
}();

// A byte that goes into a string as it stands.
constexpr bool is_plain(unsigned c) {
  return c >= 32 && c <= 126 && c != '(' && c != ')' && c != '\\';
}

inline constexpr std::array<bool, 256> PLAIN = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = is_plain(c);
  return table;
}();

// What one character becomes inside a string: one to four bytes, copied as
// four so that no length decides a branch.
struct CharText {
  std::array<unsigned char, 4> bytes;
  unsigned char length;
};

// "(", ")" and "\" behind a backslash; a byte below 32 or above 126 as a
// backslash and three octal digits.
constexpr CharText escape(unsigned c) {
  if (c < 32 || c > 126) {
    return {{'\\', static_cast<unsigned char>('0' + (c >> 6)),
             static_cast<unsigned char>('0' + ((c >> 3) & 7)),
             static_cast<unsigned char>('0' + (c & 7))},
            4};
  }
  if (c == '(' || c == ')' || c == '\\') return {{'\\', static_cast<unsigned char>(c)}, 2};
  return {{static_cast<unsigned char>(c)}, 1};
}

inline constexpr std::array<CharText, 256> ESCAPED = [] {
  std::array<CharText, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = escape(c);
  return table;
}();

// A character byte of the input as it goes into the string: a byte that
// cannot stand in the output (a control byte without a layout meaning, or
// one from 128 up) is printed as "?".
inline constexpr std::array<CharText, 256> CHARACTER_TEXT = [] {
  std::array<CharText, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = ESCAPED[c >= 32 && c < 128 ? c : '?'];
  return table;
}();

// The endings, already in the form the stream writes (LF as CR LF), so that
// each goes out in one copy.
inline constexpr std::string_view LINE_ENDING = ") n\r\n";
inline constexpr std::string_view FULL_PAGE = "p\r\n";
inline constexpr std::string_view NEXT_LINE = ") n\r\n(";  // an LF that leaves room on the page
inline constexpr std::string_view RETURN_ENDING = ") r\r\n(";
inline constexpr std::string_view FORM_FEED_ENDING = ") n p\r\n(";
inline constexpr std::string_view LAST_ENDING = ") n p\r\n\f";

namespace {

// Below 1 a tab stop would divide by zero or lie behind the column; such a
// tab moves one column, as with a tab width of 1.
constexpr std::int64_t effective_tab_width(std::int64_t tab_width) {
  return std::max<std::int64_t>(tab_width, 1);
}

// The spaces that a tab at `column` writes: up to the next multiple of
// `tab_width`, so that a tab on a stop moves a whole interval.  No wrap is
// made for them, however far they take the column.
constexpr std::int64_t tab_spaces(std::int64_t column, std::int64_t tab_width) {
  return tab_width - column % tab_width;
}

// CR LF is one line end: its CR writes nothing and its LF ends the line.
// Such a CR is "joined"; a lone CR returns to the left edge.
constexpr bool joins(unsigned char byte, unsigned char next) {
  return byte == '\r' && next == '\n';
}

// joins() for the bytes of a chunk as bits (bit i for byte i): the CRs of
// `carriage_return` that an LF follows, in the chunk or, for its last byte,
// as the byte behind it.
constexpr std::uint64_t joined_crs(std::uint64_t carriage_return, std::uint64_t line_feed,
                                   bool line_feed_behind) {
  return carriage_return & ((line_feed >> 1) | std::uint64_t{line_feed_behind} << 63);
}

}  // namespace
}  // namespace quendle

#endif
