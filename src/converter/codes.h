// The codes of the fast steps and their texts: one encoding, and every
// table of texts built from it at compile time.  A chunk's classification
// writes one code a byte; the steps turn a tab's code into the code of its
// spaces and write each code's text.
#ifndef QUENDLE_CONVERTER_CODES_H
#define QUENDLE_CONVERTER_CODES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {

// Codes below 128 are the bytes themselves; QUESTION_CODE stands for every
// byte from 128 up (each prints as "?"); SPACES_CODE + k is a tab of k
// spaces.  NOTHING_CODE is the code of a joined CR where it must write
// nothing: Control-Z's own, free since a chunk taken never holds one.
inline constexpr unsigned QUESTION_CODE = 128;
inline constexpr unsigned SPACES_CODE = 128;
inline constexpr unsigned NOTHING_CODE = CONTROL_Z;

// The text of a code, copied in full so that no length decides a branch.
struct alignas(32) CodeText {
  std::array<unsigned char, 16> text;
  unsigned char length;
};

constexpr CodeText code_text(unsigned code) {
  CodeText t{};
  auto say = [&t](std::string_view text) {
    for (unsigned char c : text) t.text[t.length++] = c;
  };
  if (code == '\n') {
    say(NEXT_LINE);
  } else if (code == '\r') {
    say(RETURN_ENDING);
  } else if (code == '\f') {
    say(FORM_FEED_ENDING);
  } else if (code == NOTHING_CODE) {
  } else if (code > SPACES_CODE && code <= SPACES_CODE + CHUNK_TAB_WIDTH) {
    for (unsigned k = SPACES_CODE; k < code; ++k) say(" ");
  } else if (code <= QUESTION_CODE) {
    const CharText& c = CHARACTER_TEXT[code];
    for (unsigned i = 0; i < c.length; ++i) t.text[t.length++] = c.bytes[i];
  }
  return t;
}

inline constexpr std::array<CodeText, 256> CODES = [] {
  std::array<CodeText, 256> table{};
  for (unsigned code = 0; code < 256; ++code) table[code] = code_text(code);
  return table;
}();

// The code of a byte of the input, as K::code() gives it.
constexpr unsigned code_of(unsigned byte) { return byte < QUESTION_CODE ? byte : QUESTION_CODE; }

// The longest text of a code but a tab's of more spaces: the dense step
// writes NARROW_TEXT bytes a code, which crosses fewer cache lines than 16.
inline constexpr std::size_t NARROW_TEXT = 8;
static_assert([] {
  for (unsigned code = 0; code <= SPACES_CODE + NARROW_TEXT; ++code) {
    if (CODES[code].length > NARROW_TEXT) return false;
  }
  return true;
}());

// Texts of NARROW_TEXT bytes, the lengths apart, so that one index finds
// both with no scaling ahead.
template <std::size_t N>
struct NarrowTexts {
  std::array<std::array<unsigned char, NARROW_TEXT>, N> text;
  std::array<unsigned char, N> length;
};

inline constexpr NarrowTexts<256> NARROW_CODES = [] {
  NarrowTexts<256> table{};
  for (unsigned code = 0; code < 256; ++code) {
    for (std::size_t i = 0; i < NARROW_TEXT; ++i) table.text[code][i] = CODES[code].text[i];
    table.length[code] = CODES[code].length;
  }
  return table;
}();

// The code behind a chunk's codes (codes[CHUNK]) where the sparse chunk
// step takes it: its text is one byte.
inline constexpr unsigned char SPARE_CODE = ' ';
static_assert(CODES[SPARE_CODE].length == 1);

}  // namespace quendle

#endif
