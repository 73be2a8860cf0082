// The span step: a run of up to SPAN_CHUNKS chunks taken whole, for
// ordinary text, in two passes.  The first classifies each chunk, bounds
// the column, counts the LFs against the page and marks the bytes that the
// second pass must stop at; the second copies the plain runs and writes
// the marked bytes' texts in one loop.
//
// Precondition: small_power_of_two_tabs(), a tab width of 1, 2, 4 or 8.  A
// span looks a tab's text up by its phase and bounds the column by
// chunk_tab_width.  spans_apply() keeps to it, and the sanitized build
// checks it.
#ifndef QUENDLE_CONVERTER_SPAN_STEP_H
#define QUENDLE_CONVERTER_SPAN_STEP_H

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "converter/bits.h"
#include "converter/chunk_step.h"
#include "converter/codes.h"
#include "converter/conversion.h"
#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {

// 1 for a CR, 0 for any other byte.  A span marks no joined CR: it goes
// out as itself, in the copy of a plain run, and its LF writes over it.
// Looked up, not compared, it takes one instruction fewer, and as wide as
// the sum it is taken from, one more.
inline constexpr std::array<std::int64_t, 256> IS_CR = [] {
  std::array<std::int64_t, 256> table{};
  table['\r'] = 1;
  return table;
}();

// The texts of a span's bytes by the byte and its phase, where the tab
// width is a power of two of at most NARROW_TEXT: at index byte * 8 +
// phase, a tab writes phase + 1 spaces, any other byte its code's text.
inline constexpr NarrowTexts<256 * NARROW_TEXT> PHASE_CODES = [] {
  NarrowTexts<256 * NARROW_TEXT> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned phase = 0; phase < NARROW_TEXT; ++phase) {
      const unsigned code = byte == '\t' ? SPACES_CODE + phase + 1 : code_of(byte);
      const std::size_t index = byte * NARROW_TEXT + phase;
      table.text[index] = NARROW_CODES.text[code];
      table.length[index] = NARROW_CODES.length[code];
      // A span holds a CR only where an LF follows, which writes over it.
      if (byte == '\r') table.text[index] = {'\r'};
      table.length[index] = byte == '\r' ? 1 : table.length[index];
    }
  }
  return table;
}();

namespace {  // see rules.h

// Spans are for lines that seldom reach `width`: below this width too few
// chunks pass for a span to pay for the chunk that stops it.
inline constexpr std::int64_t SPAN_WIDTH = std::int64_t{2} * CHUNK;

// The most chunks a span takes: enough that the loop over their marked
// bytes seldom ends, few enough that its arrays stay small.
inline constexpr std::int64_t SPAN_CHUNKS = 64;

// The most output of a chunk in a span: its bytes, and for each byte it
// marks, a text that may be 15 bytes longer.
inline constexpr std::int64_t SPAN_CHUNK_OUTPUT = CHUNK + std::int64_t{FEW_CONTROLS + 1} * 15;

// Whether a conversion with these settings takes spans: where the width
// leaves room for them to pay, and where they are correct (the
// precondition above).  The loop without spans keeps its registers for the
// general case.
constexpr bool spans_apply(const JobSettings& settings) {
  return small_power_of_two_tabs(layout_of(settings)) && settings.width >= SPAN_WIDTH;
}

// Classifies the CHUNK bytes at `from` for a span, by lanes; reads the
// byte behind them.
template <KernelPrimitives K>
[[gnu::always_inline]] inline SpanChunk classify_span_chunk_by_lanes(const unsigned char* from) {
  using Mask = typename K::Mask;
  constexpr bool by_lanes = !K::PARTS.population_count;
  SpanChunk k{};
  Mask others = K::none();
  typename K::Counts tabs = K::no_counts();
  typename K::Counts line_feeds = K::no_counts();
  typename K::Counts not_special_count = K::no_counts();
  std::uint64_t not_special = 0;
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    const typename K::Lanes block = K::load(from + at);
    const Mask line_feed = K::equal(block, '\n');
    const Mask tab = K::equal(block, '\t');
    const Mask joined = joined_lanes<K>(block, K::load(from + at + 1));
    const Mask not_special_here = K::either(K::plain(block), joined);
    others = K::either(others,
                       K::but_not(K::control(block), K::either(K::either(line_feed, tab), joined)));
    not_special |= K::bits(not_special_here) << at;
    k.line_feed |= K::bits(line_feed) << at;
    tabs = K::tally(tabs, tab);
    if constexpr (by_lanes) {
      line_feeds = K::tally(line_feeds, line_feed);
      not_special_count = K::tally(not_special_count, not_special_here);
    }
  }
  k.tabs = K::sum(tabs);
  k.special = ~not_special;
  k.specials = by_lanes ? CHUNK - K::sum(not_special_count) : K::count(k.special);
  k.line_feeds = by_lanes ? K::sum(line_feeds) : K::count(k.line_feed);
  k.other_control = K::any(others);
  return k;
}

// What a special byte is to a span, from its class: an LF, a tab, a CR
// (another control byte unless an LF follows), another control byte, or
// none of these (0).
enum SpanSpecial : unsigned char { SPAN_LF = 1, SPAN_TAB = 2, SPAN_CR = 4, SPAN_OTHER_CONTROL = 8 };

inline constexpr std::array<unsigned char, 256> SPAN_SPECIAL = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 32; ++c) {
    const ByteClass what = BYTE_CLASS[c];
    table[c] = what == ByteClass::line_feed         ? SPAN_LF
               : what == ByteClass::tab             ? SPAN_TAB
               : what == ByteClass::carriage_return ? SPAN_CR
                                                    : SPAN_OTHER_CONTROL;
  }
  return table;
}();

// classify_span_chunk_by_lanes() for a kernel whose tests of every lane
// cost more than a look at each special byte: only the plain bytes are
// found by lanes, and the few specials of an ordinary chunk are then
// sorted one by one from a table.
template <KernelPrimitives K>
[[gnu::always_inline]] inline SpanChunk classify_span_chunk_by_specials(const unsigned char* from) {
  std::uint64_t plain = 0;
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    plain |= K::bits(K::plain(K::load(from + at))) << at;
  }
  SpanChunk k{};
  std::uint64_t carriage_return = 0;
  unsigned seen = 0;
  for (std::uint64_t rest = ~plain; rest != 0; rest &= rest - 1) {
    const int at = std::countr_zero(rest);
    const unsigned what = SPAN_SPECIAL[from[at]];
    k.line_feed |= std::uint64_t{(what & SPAN_LF) != 0} << at;
    carriage_return |= std::uint64_t{(what & SPAN_CR) != 0} << at;
    k.line_feeds += (what & SPAN_LF) != 0;
    k.tabs += (what & SPAN_TAB) != 0;
    // Every byte but a joined CR; a lone CR is another control byte.
    k.specials += (what & SPAN_CR) == 0;
    seen |= what;
  }
  const std::uint64_t joined = joined_crs(carriage_return, k.line_feed, from[CHUNK] == '\n');
  k.special = ~(plain | joined);
  k.other_control = (seen & SPAN_OTHER_CONTROL) != 0 || (carriage_return & ~joined) != 0;
  return k;
}

// The classification of a span's chunk that kernel K takes.
template <KernelPrimitives K>
[[gnu::always_inline]] inline SpanChunk span_chunk(const unsigned char* from) {
  static_assert(
      K::PARTS.own_span_classifier == requires { K::classify_span_chunk(from); },
      "a kernel classifies a span's chunk itself where its PARTS say so, and only there");
  if constexpr (K::PARTS.own_span_classifier) {
    return K::classify_span_chunk(from);
  } else if constexpr (K::PARTS.span_specials_one_by_one) {
    return classify_span_chunk_by_specials<K>(from);
  } else {
    return classify_span_chunk_by_lanes<K>(from);
  }
}

// The column at the end of a span of n chunks from `base`, which marked
// the bytes of `marked` and started at column `column`: from the last LF,
// or from the start, through the tabs behind it, found among the bytes
// marked from the end back to an LF.  A span seldom ends far from an LF.
// Once a span: as a call of its own, as fast as inlined.
[[gnu::noinline]] inline std::int64_t span_end_column(const Layout& layout,
                                                      const unsigned char* base,
                                                      const std::uint64_t* marked, std::int64_t n,
                                                      std::int64_t column) {
  auto last_line_end = [&] {
    for (std::int64_t chunk = n - 1; chunk >= 0; --chunk) {
      for (std::uint64_t rest = marked[chunk]; rest != 0;) {
        const std::int64_t bit = last_bit(rest);
        if (base[chunk * CHUNK + bit] == '\n') return chunk * CHUNK + bit;
        rest &= ~(std::uint64_t{1} << bit);
      }
    }
    return std::int64_t{-1};
  };
  const std::int64_t line_end = last_line_end();
  if (line_end >= 0) column = 0;
  std::int64_t column_at = line_end + 1;
  for (std::int64_t chunk = column_at / CHUNK; chunk < n; ++chunk) {
    std::uint64_t rest =
        marked[chunk] & ~below(std::max<std::int64_t>(column_at - chunk * CHUNK, 0));
    for (; rest != 0; rest &= rest - 1) {
      const std::int64_t at = chunk * CHUNK + std::countr_zero(rest);
      if (base[at] != '\t') continue;
      column += at - column_at;
      column += static_cast<std::int64_t>(chunk_tab_spaces<true>(layout, column));
      column_at = at + 1;
    }
  }
  return column + n * CHUNK - column_at;
}

// What the first pass of a span bounds: the column, and the LFs that the
// page holds.
struct SpanBounds {
  std::int64_t column;
  std::int64_t lines_left;
};

// From this width on a span bounds a chunk's tabs by its specials and its
// column by its end, needing neither the count of its tabs nor the place
// of its last LF: its lines seldom come within reach of no_wrap_column,
// where the looser bound would end spans early.
inline constexpr std::int64_t FAR_WIDTH = std::int64_t{2} * CHUNK * CHUNK_TAB_WIDTH;

// The first pass of take_span: classifies up to `most` chunks from `base`
// while they are sparse, hold no other control byte and are taken whole,
// bounds the column, counts the LFs against the page, and marks each
// chunk's bytes in `marked`.  Returns how many chunks it took.  A call of
// its own, once a span: its loop has the registers to itself.
template <KernelPrimitives K, bool far_width>
[[gnu::noinline]] std::int64_t mark_span(const Layout& layout, const unsigned char* base,
                                         std::int64_t most, std::uint64_t* marked,
                                         SpanBounds& bounds) {
  std::int64_t column = bounds.column;
  std::int64_t lines_left = bounds.lines_left;
  // The bits of the chunk before; the first chunk's bound is its last byte.
  std::uint64_t last_marked = std::uint64_t{1} << (CHUNK - 2);
  // Where the width is far, a tab's extra columns are bounded by a
  // constant, a power of two: a shift.
  const auto tab_extra =
      static_cast<std::int64_t>(far_width ? CHUNK_TAB_WIDTH : layout.chunk_tab_width - 1);
  // The chunks and their words of `marked` by one index, counted up to 0
  // from the end of each: one register steps both, and ends the loop.
  const unsigned char* const chunks_end = base + most * CHUNK;
  std::uint64_t* const marked_end = marked + most;
  std::int64_t i = -most;
  for (; i < 0; ++i) {
    const SpanChunk k = span_chunk<K>(chunks_end + i * CHUNK);
    // Every tab is a special.
    const std::int64_t tabs = far_width ? k.specials : k.tabs;
    // Each test a branch of its own, which the text seldom takes: joined
    // into one, the compiler set flags for each and waited for them all.
    if (k.other_control) [[unlikely]]
      break;
    if (k.specials > FEW_CONTROLS || k.line_feeds > lines_left ||
        !wraps_nowhere(layout, column, tabs)) [[unlikely]] {
      break;
    }
    // From here on `column` bounds the column: a tab moves it at most
    // chunk_tab_width - 1 columns more than a byte.  The spaces of each
    // tab wait for the second pass, which meets every LF and tab in order.
    column = (far_width ? CHUNK : leading_zeros(k.line_feed)) +
             select_below(static_cast<unsigned>(k.line_feeds), 1, column, std::int64_t{0}) +
             tabs * tab_extra;
    lines_left -= k.line_feeds;
    // What the chunk marks.  No run may pass the byte a chunk copy behind
    // the last marked one; where no special comes first, that byte is
    // marked, so that a chunk that would mark nothing marks one, and the
    // second pass can move on from every chunk without looking.  The
    // bound, as a bit of this chunk, is one on from the last bit of the
    // chunk before, and where that was the last byte, the first byte: a
    // bound one too early marks a plain byte, which writes itself.
    const std::uint64_t bound = bit_above_highest(last_marked);
    last_marked = k.special | (bound & through_lowest_bit(k.special));
    marked_end[i] = last_marked;
  }
  bounds = {column, lines_left};
  return most + i;
}

// Takes a run of chunks in two passes, so that what varies with the text
// decides as few branches as it can.  Stops at the first chunk that is
// dense, holds another control byte or is not taken whole (see
// take_chunk), and returns false there.  The writing pass stays in here:
// split off, with the state it shares passed by reference, it kept less
// of it in registers.
template <KernelPrimitives K>
[[gnu::always_inline]] inline bool take_span(Conversion& c) {
  // A copy, which no store into the output can alias and no call sees:
  // the writing pass keeps what it needs of it in registers.
  const Layout layout = c.layout;
  assert(small_power_of_two_tabs(layout));
  std::uint64_t marked[SPAN_CHUNKS + 2];
  const unsigned char* const base = c.next;
  // The writing pass reads the byte before each it marks, which the first
  // chunk of a buffer has not: the chunk step takes it.
  if (base == c.in.buffer) return false;
  // Each chunk with the byte behind it in hand, and output for each, and
  // for the copies that end the last.
  const std::int64_t most =
      std::min({SPAN_CHUNKS, std::int64_t{c.limit - c.next - 1} / CHUNK,
                (static_cast<std::int64_t>(output_left(c)) - CHUNK - 16) / SPAN_CHUNK_OUTPUT});

  SpanBounds bounds{c.column, layout.length - c.page_line};
  const std::int64_t n = layout.width >= FAR_WIDTH
                             ? mark_span<K, true>(c.layout, base, most, marked, bounds)
                             : mark_span<K, false>(c.layout, base, most, marked, bounds);
  const std::int64_t lines_left = bounds.lines_left;

  // The writing pass.  It tells the CR of CR LF by the byte before an LF,
  // whose text it writes over.  The byte before the span wrote no text
  // where it is a CR and the span's first byte is marked (an LF), so the
  // output starts one on.
  const std::int64_t end = n * CHUNK;
  // Read as the last marked byte moves on: the loop ends.  The word behind
  // it is read ahead of it.
  marked[n] = 0;
  marked[n + 1] = 0;
  // The place of the output of a byte up to the next marked one, less its
  // index, and one on: what the bytes marked so far wrote more than
  // themselves, kept as one sum, so that the place of a byte is the sum
  // and its index.  One on, it never stands before the output.
  unsigned char* shifted =
      c.to + 1 + static_cast<std::int64_t>((marked[0] & 1) != 0 && base[-1] == '\r');
  auto output = [&shifted](std::int64_t at) { return shifted + at - 1; };
  // The last LF or tab, behind which the column was a multiple of the tab
  // width, or the byte before where column 0 would stand before the span.
  // For a tab only its column modulo the width counts.
  std::int64_t last_stop = -c.column - 1;
  // The tab mask as a value of its own, which the compiler keeps in a
  // register: read from the layout, it stayed on the stack, one more load
  // at each marked byte of a loop that its loads bound.
  const std::uint64_t tab_mask = layout.tab_mask;
  copy_chunk(output(0), base);
  std::uint64_t bits = marked[0];
  std::uint64_t ahead = marked[1];
  // Counts 8 to a chunk, the size of its bits: one index finds them, and
  // the chunk starts at 8 * chunk.
  std::int64_t chunk = 0;
  // Every chunk marks a byte, so that `bits` runs out only as the last
  // marked one moves on past the span, to the word of none behind it: no
  // count of the chunks kept for the test.
#pragma GCC unroll 2
  while (bits != 0) {
    const std::int64_t at = 8 * chunk + first_bit(bits);
    next_marked(bits, ahead, chunk, marked);
    const std::uint64_t byte = base[at];
    // The byte's text by the byte and its phase: no select of a tab's code.
    const std::uint64_t phase = power_of_two_tab_spaces(tab_mask, at - last_stop - 1) - 1;
    const std::uint64_t text = byte * NARROW_TEXT + phase;
    // A span holds no byte below '\r' but LF and tab.
    static_assert('\n' == '\t' + 1 && '\r' > '\n' + 1);
    last_stop = select_below(static_cast<unsigned>(byte), '\n' + 1, at, last_stop);
    // joins() in short: a span holds no lone CR, so a CR before the byte
    // says so.  Told by the bytes, not by a field of the text: a store
    // whose place waits for a load from the table holds the loop up.
    shifted -= IS_CR[base[at - 1]];
    std::memcpy(output(at), PHASE_CODES.text[text].data(), NARROW_TEXT);
    shifted += std::int64_t{PHASE_CODES.length[text]} - 1;
    // The run behind it, up to a chunk, over the rest of the text.
    copy_chunk(output(at + 1), base + at + 1);
  }
  // The CR of a CR LF that the span cuts in two goes out with the LF.
  c.to = output(end) - static_cast<std::int64_t>(n > 0 && joins(base[end - 1], base[end]));
  c.column = span_end_column(layout, base, marked, n, c.column);
  c.next = base + end;
  c.page_line = static_cast<std::int32_t>(layout.length - lines_left);
  return n >= most;  // every chunk it could take was taken whole
}

}  // namespace

}  // namespace quendle

#endif
