// A conversion in progress: its state, its buffer steps (the only code of
// the converter that touches the streams' own fields), and the tab and
// page rules in the forms the fast steps take.
//
// The bytes in hand and the free end of the output buffer are copied out
// of the streams into the Conversion, and back where a stream is called: a
// store into the output buffer may alias any field of a stream, which
// would force a reload of each for every byte.
#ifndef QUENDLE_CONVERTER_CONVERSION_H
#define QUENDLE_CONVERTER_CONVERSION_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "converter/bits.h"
#include "converter/codes.h"
#include "converter/kernel.h"
#include "converter/rules.h"
#include "job_settings.h"
#include "streams.h"

namespace quendle {
namespace {  // see rules.h

// What the settings make of the page, fixed for the conversion.
struct Layout {
  std::int64_t tab_width;  // 1 or more (effective_tab_width)
  std::int64_t width;
  std::int32_t length;
  // tab_width as the chunk and span steps take it, where it is at most
  // CHUNK_TAB_WIDTH: the stop found by a remainder without a divide.
  std::uint64_t chunk_tab_width;
  std::uint64_t tab_mask;  // chunk_tab_width - 1, for a power of two
  std::uint64_t tab_inverse;
  bool tab_width_is_power_of_two;
  // Up to this column no byte of a chunk can wrap, whatever its tabs.
  std::int64_t no_wrap_column;
  // Up to this column the chunk steps can take a tab: its spaces fit a
  // code text, and the remainder without a divide is exact.
  std::int64_t tab_column_limit;
};

constexpr Layout layout_of(const JobSettings& settings) {
  const std::int64_t tab_width = effective_tab_width(settings.tab_width);
  const auto chunk_tab_width = static_cast<std::uint64_t>(std::min(tab_width, CHUNK_TAB_WIDTH));
  return {tab_width,
          settings.width,
          settings.length,
          chunk_tab_width,
          chunk_tab_width - 1,
          inverse_of(chunk_tab_width),
          std::has_single_bit(chunk_tab_width),
          settings.width - CHUNK * CHUNK_TAB_WIDTH,
          tab_width > CHUNK_TAB_WIDTH ? -1 : std::int64_t{0xFFFFFFFF} - CHUNK * CHUNK_TAB_WIDTH};
}

// tab_spaces() for a tab width that is a power of two, given its mask
// (tab_mask), for a column below 2^32.
[[gnu::always_inline]] constexpr std::uint64_t power_of_two_tab_spaces(std::uint64_t tab_mask,
                                                                       std::int64_t column) {
  return 1 + (~static_cast<std::uint64_t>(column) & tab_mask);
}

// tab_spaces() as every fast step works it out, for a column below 2^32
// and a tab width of at most CHUNK_TAB_WIDTH, where the caller knows
// whether the tab width is a power of two.
template <bool power_of_two>
[[gnu::always_inline]] constexpr std::uint64_t chunk_tab_spaces(const Layout& layout,
                                                                std::int64_t column) {
  if (power_of_two) return power_of_two_tab_spaces(layout.tab_mask, column);
  const std::uint64_t d = layout.chunk_tab_width;
  return d - small_remainder(static_cast<std::uint64_t>(column), layout.tab_inverse, d);
}

[[gnu::always_inline]] constexpr std::uint64_t chunk_tab_spaces(const Layout& layout,
                                                                std::int64_t column) {
  return layout.tab_width_is_power_of_two ? chunk_tab_spaces<true>(layout, column)
                                          : chunk_tab_spaces<false>(layout, column);
}

static_assert([] {
  for (std::int16_t tab_width = 1; tab_width <= CHUNK_TAB_WIDTH; ++tab_width) {
    JobSettings settings;
    settings.tab_width = tab_width;
    const Layout layout = layout_of(settings);
    for (std::int64_t column : {0ll, 1ll, 7ll, 8ll, 15ll, 16ll, 17ll, 4095ll, 65535ll, 0x7FFFFFFFll,
                                0xFFFFFFF0ll, 0xFFFFFFFFll}) {
      if (chunk_tab_spaces(layout, column) !=
          static_cast<std::uint64_t>(tab_spaces(column, tab_width))) {
        return false;
      }
    }
  }
  return true;
}());

// Whether the tab width is a power of two of at most NARROW_TEXT, where a
// tab's spaces follow from its column by a mask alone, and a code of at
// most NARROW_TEXT bytes holds them.
[[gnu::always_inline]] constexpr bool small_power_of_two_tabs(const Layout& layout) {
  return layout.tab_width_is_power_of_two && layout.chunk_tab_width <= NARROW_TEXT;
}

struct Conversion {
  InputStream& in;
  OutputStream& out;
  const Layout layout;
  // The bytes in hand, and the free end of the output buffer.
  const unsigned char* next;
  const unsigned char* limit;
  unsigned char* to;
  // Wider than the settings: a line of tabs can run the column far past
  // 32767, and page_line must reach length + 1 for a length of 32767.
  std::int64_t column;
  std::int32_t page_line;
  bool dense_before;  // the density of the last chunk decides the next one's classification
};

// The page rule: each line end moves page_line on, the page is full where
// it passes `length`, and a form feed starts the next page at line 1.
// Whether `line_ends` more line ends leave the page unfilled:
[[gnu::always_inline]] inline bool page_holds(const Conversion& c, std::int64_t line_ends) {
  return c.page_line + line_ends <= c.layout.length;
}

// Output that every step of the general case may count on without looking:
// a wrap with its full page and "(" and then an escaped character take 13
// bytes.
inline constexpr std::size_t STEP_OUTPUT = 16;

[[gnu::always_inline]] inline std::size_t output_left(const Conversion& c) {
  return static_cast<std::size_t>(c.out.buffer + STREAM_BUFFER_SIZE - c.to);
}

// Makes sure that `needed` bytes can be written without looking.
[[gnu::always_inline]] inline void reserve_output(Conversion& c, std::size_t needed) {
  if (output_left(c) < needed) {
    c.out.used = static_cast<std::size_t>(c.to - c.out.buffer);
    drain(c.out);
    c.to = c.out.buffer;
  }
}

[[gnu::always_inline]] inline void put(Conversion& c, std::string_view piece) {
  std::memcpy(c.to, piece.data(), piece.size());
  c.to += piece.size();
}

// Whether a byte is in hand, reading the next buffer when the last is done.
[[gnu::always_inline]] inline bool more_input(Conversion& c) {
  if (c.next != c.limit) return true;
  // Once the output has failed, the rest of the input could only be
  // dropped: stop reading it, so that a reader that went away does not
  // leave the run reading a large file for nothing.
  if (c.out.write_error != 0) c.in.ended = true;
  const bool more = refill(c.in);
  c.next = c.in.next;
  c.limit = c.in.limit;
  return more;
}

// A Control-Z: the text ends here, and the rest of the input is not read.
[[gnu::always_inline]] inline void end_input(Conversion& c) {
  c.in.ended = true;
  c.next = c.limit;
}

// Closes the line with n and opens the next string, by the page rule.
[[gnu::always_inline]] inline void end_line(Conversion& c) {
  put(c, LINE_ENDING);
  if (!page_holds(c, 1)) {
    put(c, FULL_PAGE);
    c.page_line = 0;
  }
  ++c.page_line;
  put(c, "(");
  c.column = 0;
}

[[gnu::always_inline]] inline Conversion start_conversion(InputStream& in,
                                                          const JobSettings& settings,
                                                          OutputStream& out) {
  Conversion c{in, out, layout_of(settings), in.next, in.limit, out.buffer + out.used, 0, 1, false};
  reserve_output(c, STEP_OUTPUT);
  put(c, "(");
  return c;
}

[[gnu::always_inline]] inline void finish_conversion(Conversion& c) {
  c.in.next = c.next;
  c.in.limit = c.limit;
  reserve_output(c, STEP_OUTPUT);
  put(c, LAST_ENDING);
  c.out.used = static_cast<std::size_t>(c.to - c.out.buffer);
}

}  // namespace
}  // namespace quendle

#endif
