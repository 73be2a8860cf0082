// The span step: a run of up to SPAN_CHUNKS usual chunks taken in two
// passes, for ordinary text.  The method and its measurements are in
// loop.h.
//
// Precondition: the tab width is at most CHUNK_TAB_WIDTH (16).  A span
// writes the spaces of a tab from one code text and bounds the column by
// chunk_tab_width; a wider tab would write too few spaces.  spans_pay()
// keeps to it, and the sanitized build checks it.
#ifndef QUENDLE_CONVERTER_SPAN_STEP_H
#define QUENDLE_CONVERTER_SPAN_STEP_H

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "converter/bits.h"
#include "converter/chunk_step.h"
#include "converter/conversion.h"
#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {

// What a code of a span writes.  A span holds no control byte but LF, CR
// LF and tab, so most codes are the bytes themselves and
// SPAN_SPACES_CODE + k, a free control code, stands for a tab of k spaces.
// The CR of CR LF goes out as it stands, and its LF writes over it.
inline constexpr unsigned SPAN_SPACES_CODE = '\r';
static_assert(SPAN_SPACES_CODE + 1 > '\r' && SPAN_SPACES_CODE + CHUNK_TAB_WIDTH < ' ');

inline constexpr std::array<CodeText, 256> SPAN_CODES = [] {
  std::array<CodeText, 256> table{};
  for (unsigned code = 32; code < 256; ++code) table[code] = CODES[std::min(code, QUESTION_CODE)];
  table['\n'] = CODES['\n'];
  table['\r'].text[0] = '\r';
  table['\r'].length = 1;
  for (unsigned spaces = 1; spaces <= CHUNK_TAB_WIDTH; ++spaces) {
    table[SPAN_SPACES_CODE + spaces] = CODES[SPACES_CODE + spaces];
  }
  return table;
}();

// The texts of SPAN_CODES by byte and by where a tab stands in its
// interval, for a tab width that is a power of two of at most SPAN_PHASES:
// index byte * SPAN_PHASES + phase, where a tab writes phase + 1 spaces
// and every other byte its own text whatever the phase.  Each text is its
// first SPAN_PHASES bytes, which hold every text but a tab's of more.
inline constexpr std::size_t SPAN_PHASES = 8;

struct PhaseCodes {
  std::array<std::array<unsigned char, SPAN_PHASES>, 256 * SPAN_PHASES> text;
  std::array<unsigned char, 256 * SPAN_PHASES> length;
};

inline constexpr PhaseCodes SPAN_PHASE_CODES = [] {
  PhaseCodes table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    for (std::size_t phase = 0; phase < SPAN_PHASES; ++phase) {
      const CodeText& code = SPAN_CODES[byte == '\t' ? SPAN_SPACES_CODE + phase + 1 : byte];
      const std::size_t index = byte * SPAN_PHASES + phase;
      for (std::size_t i = 0; i < SPAN_PHASES; ++i) table.text[index][i] = code.text[i];
      table.length[index] = code.length;
    }
  }
  return table;
}();

// 1 for a CR, 0 for any other byte: looked up, not compared, it takes one
// instruction fewer, and as wide as the sum it is taken from, one more.
inline constexpr std::array<std::int64_t, 256> SPAN_IS_CR = [] {
  std::array<std::int64_t, 256> table{};
  table['\r'] = 1;
  return table;
}();

namespace {  // see rules.h

static_assert(SPAN_PHASES == NARROW_TEXT);

// SPAN_CODES by their first NARROW_TEXT bytes, for tabs of at most that
// many spaces.
inline constexpr NarrowCodes SPAN_NARROW_CODES = narrow_codes(SPAN_CODES);

// Spans are for lines that seldom reach `width`: below this width too few
// chunks pass for a span to pay for the chunk that stops it.
inline constexpr std::int64_t SPAN_WIDTH = std::int64_t{2} * CHUNK;

// From this width on a span bounds the tabs of a chunk by its specials:
// its lines seldom come within reach of far_column (width - 1024), where
// the bound would end spans early.  Below it, at -w132, that took 1.6
// times as long with AVX2.
inline constexpr std::int64_t SPAN_TABS_BY_SPECIALS_WIDTH =
    std::int64_t{2} * CHUNK * CHUNK_TAB_WIDTH;

// The most chunks a span takes: enough that the loop over their listed
// bytes seldom ends, few enough that its arrays stay small.
inline constexpr std::int64_t SPAN_CHUNKS = 64;

// The most output of a chunk in a span: its bytes, and for each byte it
// lists, a text that may be 15 bytes longer.
inline constexpr std::int64_t SPAN_CHUNK_ROOM = CHUNK + std::int64_t{FEW_CONTROLS + 1} * 15;

// Whether a conversion with these settings takes spans: where the width
// leaves room for them to pay, and where they are correct (the
// precondition above).  The loop without spans keeps its registers for the
// general case.
constexpr bool spans_pay(const JobSettings& settings) {
  return settings.tab_width <= CHUNK_TAB_WIDTH && settings.width >= SPAN_WIDTH;
}

// Classifies the CHUNK bytes at `from` for a span; reads the byte behind
// them.  A span needs no codes: its writing pass reads the bytes.  Where
// the caller reads no LF's place (`line_feed_places`) and the kernel counts
// the LFs in lanes, `line_feed` is left 0.
template <KernelPrimitives K, bool line_feed_places = true>
[[gnu::always_inline]] inline SpanChunk classify_span_chunk(const unsigned char* from) {
  using Lanes = typename K::Lanes;
  using Mask = typename K::Mask;
  // A kernel with no instruction for a population count may count the
  // LFs and the specials in lanes (kernel.h).
  constexpr bool counts_by_lanes = requires { K::COUNTS_BY_LANES; };
  // Held in a register after each block, the places had cost 11
  // instructions a chunk of ordinary text where no one read them
  // (loop.h, 43).
  constexpr bool line_feed_bits = line_feed_places || !counts_by_lanes;
  SpanChunk k{};
  Mask stoppers = K::none();
  typename K::Counts tabs = K::no_counts();  // a span needs only how many
  typename K::Counts line_feeds = K::no_counts();
  typename K::Counts not_special = K::no_counts();
  std::uint64_t not_listed = 0;
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    const Lanes block = K::load(from + at);
    const Mask line_feed = K::equal(block, '\n');
    const Mask tab = K::equal(block, '\t');
    const Mask joined = joined_lanes<K>(block, K::load(from + at + 1));
    const Mask not_listed_here = K::either(K::plain(block), joined);
    stoppers = K::either(
        stoppers, K::but_not(K::control(block), K::either(K::either(line_feed, tab), joined)));
    not_listed |= K::bits(not_listed_here) << at;
    if constexpr (line_feed_bits) k.line_feed |= K::bits(line_feed) << at;
    tabs = K::tally(tabs, tab);
    if constexpr (counts_by_lanes) {
      line_feeds = K::tally(line_feeds, line_feed);
      not_special = K::tally(not_special, not_listed_here);
      // One block after the other: 0.97 of the time (loop.h, 40).
      in_registers(stoppers, line_feeds, not_special, not_listed);
      if constexpr (line_feed_bits) in_registers(k.line_feed);
    }
  }
  k.tabs = K::sum(tabs);
  k.special = ~not_listed;
  k.specials = counts_by_lanes ? CHUNK - K::sum(not_special) : K::count(k.special);
  k.line_feeds = counts_by_lanes ? K::sum(line_feeds) : K::count(k.line_feed);
  k.stopper = K::any(stoppers);
  return k;
}

// What a special byte is to a span: an LF, a tab, a CR (a stopper unless
// an LF follows), another control byte (a stopper), or none of these (0).
enum SpanSpecial : unsigned char { SPAN_LF = 1, SPAN_TAB = 2, SPAN_CR = 4, SPAN_STOPPER = 8 };

inline constexpr std::array<unsigned char, 256> SPAN_SPECIAL = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 32; ++c) table[c] = SPAN_STOPPER;
  table['\n'] = SPAN_LF;
  table['\t'] = SPAN_TAB;
  table['\r'] = SPAN_CR;
  return table;
}();

// classify_span_chunk() for a kernel whose tests of every lane cost more
// than a look at each special byte (SWAR, portable): only the plain bytes
// are found by lanes, and the few specials of an ordinary chunk are then
// sorted one by one from a table.  The vector kernels test every class by
// lanes: one by one, SSE2 took 21% longer on ordinary text and AVX2 58%.
template <KernelPrimitives K>
[[gnu::always_inline]] inline SpanChunk classify_span_chunk_by_specials(const unsigned char* from) {
  std::uint64_t plain = 0;
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    const typename K::Lanes block = K::load(from + at);
    plain |= K::bits(K::plain(block)) << at;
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
    // Every byte but a joined CR; a lone CR makes the chunk a stopper.
    k.specials += (what & SPAN_CR) == 0;
    seen |= what;
  }
  const std::uint64_t joined = joined_crs(carriage_return, k.line_feed, from[CHUNK] == '\n');
  k.special = ~(plain | joined);
  k.stopper = (seen & SPAN_STOPPER) != 0 || (carriage_return & ~joined) != 0;
  return k;
}

// The classification of a span's chunk that kernel K takes; see
// classify_span_chunk() for `line_feed_places`.
template <KernelPrimitives K, bool line_feed_places = true>
[[gnu::always_inline]] inline SpanChunk span_chunk(const unsigned char* from) {
  if constexpr (requires { K::classify_span_chunk(from); }) {
    return K::classify_span_chunk(from);
  } else if constexpr (requires { K::SPECIALS_ONE_BY_ONE; }) {
    return classify_span_chunk_by_specials<K>(from);
  } else {
    return classify_span_chunk<K, line_feed_places>(from);
  }
}

// The column at the end of a span of n chunks from `base`, which listed
// the bytes of `listed` and started at column `column`: from the last LF,
// or from the start, through the tabs behind it, found among the bytes
// listed from the end back to an LF.  A span seldom ends far from an LF.
// It runs once a span, and as a call of its own it left every kernel as
// fast as inlined (side by side, 0.98 to 1.0 of the time).
[[gnu::noinline]] inline std::int64_t span_end_column(const Layout& layout,
                                                      const unsigned char* base,
                                                      const std::uint64_t* listed, std::int64_t n,
                                                      std::int64_t column) {
  auto last_line_end = [&] {
    for (std::int64_t chunk = n - 1; chunk >= 0; --chunk) {
      for (std::uint64_t rest = listed[chunk]; rest != 0;) {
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
        listed[chunk] & ~below(std::max<std::int64_t>(column_at - chunk * CHUNK, 0));
    for (; rest != 0; rest &= rest - 1) {
      const std::int64_t at = chunk * CHUNK + std::countr_zero(rest);
      if (base[at] != '\t') continue;
      column += at - column_at;
      column += static_cast<std::int64_t>(chunk_tab_spaces(layout, column));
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

// The first pass of take_span: classifies up to `most` chunks from `base`
// while they are usual, sparse and hold no stopper, bounds the column,
// counts the LFs against the page, and lists each chunk's specials in
// `listed`.  Returns how many chunks it took.  A call of its own, once a
// span: its loop has the registers to itself, and kept none of the
// conversion's on the stack.  On a cache line (loop.h, 35).
template <KernelPrimitives K, bool tabs_by_specials>
[[gnu::noinline, gnu::aligned(64)]] std::int64_t list_span(const Layout& layout,
                                                           const unsigned char* base,
                                                           std::int64_t most, std::uint64_t* listed,
                                                           SpanBounds& bounds) {
  std::int64_t column = bounds.column;
  std::int64_t lines_left = bounds.lines_left;
  // The bits of the chunk before; the first chunk's bound is its last byte.
  std::uint64_t last_listed = std::uint64_t{1} << (CHUNK - 2);
  // Where the width is far, a tab's extra columns are bounded by the
  // widest interval, a constant: no register for it.  Taken a column
  // wider, CHUNK_TAB_WIDTH, it is a power of two: a shift (loop.h, 45).
  const auto tab_extra =
      static_cast<std::int64_t>(tabs_by_specials ? CHUNK_TAB_WIDTH : layout.chunk_tab_width - 1);
  // The chunks and their words of `listed` by one index, counted up to 0
  // from the end of each: one register steps both, and ends the loop.
  const unsigned char* const chunks_end = base + most * CHUNK;
  std::uint64_t* const listed_end = listed + most;
  std::int64_t i = -most;
  for (; i < 0; ++i) {
    // Where the width is far, the column needs no LF's place.
    const SpanChunk k = span_chunk<K, !tabs_by_specials>(chunks_end + i * CHUNK);
    const std::int64_t specials = k.specials;
    const std::int64_t line_feeds = k.line_feeds;
    // Every tab is a special: where the width is far, the count of
    // specials bounds the tabs well enough, and the count of tabs is not
    // needed.
    const std::int64_t tabs = tabs_by_specials ? specials : k.tabs;
    if (k.stopper || specials > FEW_CONTROLS || line_feeds > lines_left ||
        !wraps_nowhere(layout, column, tabs)) {
      break;
    }
    // From here on `column` bounds the column: a tab moves it at most
    // chunk_tab_width - 1 columns more than a byte.  The spaces of each
    // tab wait for the second pass, which meets every LF and tab in order.
    // With no LF, the chunk adds CHUNK; where the width is far, so does the
    // last LF, which then needs no place.
    column = (tabs_by_specials ? CHUNK : leading_zeros(k.line_feed)) +
             K::select_below(static_cast<unsigned>(line_feeds), 1, column, std::int64_t{0}) +
             tabs * tab_extra;
    lines_left -= line_feeds;
    // What the chunk lists.  No run may pass the byte a chunk copy behind
    // the last listed one; where no special comes first, that byte is
    // listed, so that a chunk that would list nothing lists one, and the
    // second pass can move on from every chunk without looking.  The
    // bound, as a bit of this chunk, is one on from the last bit of the
    // chunk before, and where that was the last byte, the first byte: a
    // bound one too early lists a plain byte, which writes itself.
    const std::uint64_t bound = K::bit_above_highest(last_listed);
    last_listed = k.special | (bound & through_lowest_bit(k.special));
    listed_end[i] = last_listed;
  }
  bounds = {column, lines_left};
  return most + i;
}

// Takes a run of usual chunks in two passes, so that what varies with the
// text decides as few branches as it can (see loop.h).  Stops at the first
// chunk that is not usual (see take_chunk), is dense or holds a stopper,
// and returns false there.  The first pass is a call of its own, which
// shares with the rest only what it returns; the writing pass stays in
// here: split in three, with the state they share passed by reference,
// the compiler kept less of it in registers, and ordinary text took 3.8%
// longer.
template <KernelPrimitives K, bool tabs_by_specials>
[[gnu::always_inline]] inline bool take_span(Conversion& c) {
  const Layout& layout = c.layout;
  assert(layout.tab_width <= CHUNK_TAB_WIDTH);
  // The bytes that each chunk lists, as bits.
  std::uint64_t listed[SPAN_CHUNKS + 2];
  const unsigned char* const base = c.next;
  // The writing pass reads the byte before each it lists, which the first
  // chunk of a block has not in the buffer: the chunk step takes it.
  if (base == c.in.buffer) return false;
  // Each chunk with the byte behind it in the block, and room for each in
  // the output, and for the copies that end the last.
  const std::int64_t most =
      std::min({SPAN_CHUNKS, std::int64_t{c.limit - c.next - 1} / CHUNK,
                (static_cast<std::int64_t>(room(c)) - CHUNK - 16) / SPAN_CHUNK_ROOM});

  // The first pass: classify, bound the column, count the lines, list.
  SpanBounds bounds{c.column, layout.length - c.page_line};
  const std::int64_t n = list_span<K, tabs_by_specials>(layout, base, most, listed, bounds);
  std::int64_t column = bounds.column;
  const std::int64_t lines_left = bounds.lines_left;

  // The second pass: write the runs and the listed bytes, in one loop.
  // It tells the CR of CR LF by the byte before an LF, which it writes
  // over.  The byte before the span wrote its own text, a CR too, so the
  // output starts one on where that byte is a CR and the span's first byte
  // is listed.
  const std::int64_t end = n * CHUNK;
  // Read as the last byte listed moves on: the loop ends.  The word behind
  // it is read ahead of it.
  listed[n] = 0;
  listed[n + 1] = 0;
  // The place of the output of a byte up to the next listed one, less its
  // index, and one on: what the bytes listed so far wrote more than
  // themselves, kept as one sum, so that the place of a byte is the sum
  // and its index.  One on, it never stands before the output: the CR of
  // a CR LF takes one back for a moment, and no listed byte writes less
  // than itself.
  unsigned char* shifted =
      c.to + 1 + static_cast<std::int64_t>((listed[0] & 1) != 0 && base[-1] == '\r');
  auto output = [&shifted](std::int64_t at) { return shifted + at - 1; };
  // The last LF or tab, behind which the column was a multiple of the tab
  // width, or the byte before where column 0 would stand before the span.
  // For a tab only its column modulo the width counts.
  std::int64_t last_stop = -c.column - 1;
  const std::uint64_t stop_mask = layout.chunk_tab_width - 1;  // for a power of two
  // The text of a listed byte and its length, in one of three ways.
  struct Text {
    const unsigned char* text;
    std::int64_t length;
  };
  // By the code of the byte, a tab's spaces worked out as
  // chunk_tab_spaces() of the column at - last_stop - 1; for a power of
  // two, d - (x & (d - 1)) is 1 + (~x & (d - 1)).
  auto by_code = [&](auto text_size, auto power_of_two) {
    return [&, text_size, power_of_two](std::uint64_t byte, std::int64_t at) {
      const std::uint64_t spaces =
          power_of_two ? 1 + (static_cast<std::uint64_t>(last_stop - at) & stop_mask)
                       : chunk_tab_spaces<false>(layout, at - last_stop - 1);
      static_assert('\n' == '\t' + 1);
      const auto from_tab = static_cast<unsigned>(byte - '\t');  // 0 for a tab
      const std::uint64_t code = K::select_below(from_tab, 1, SPAN_SPACES_CODE + spaces, byte);
      if constexpr (text_size == NARROW_TEXT) {
        return Text{SPAN_NARROW_CODES.text[code].data(), SPAN_NARROW_CODES.length[code]};
      } else {
        return Text{SPAN_CODES[code].text.data(), SPAN_CODES[code].length};
      }
    };
  };
  // By the byte and its column in the tab interval, for a power of two of
  // at most SPAN_PHASES: no select of a tab's code.
  auto by_phase = [&](std::uint64_t byte, std::int64_t at) {
    const std::uint64_t index =
        byte * SPAN_PHASES + (static_cast<std::uint64_t>(last_stop - at) & stop_mask);
    return Text{SPAN_PHASE_CODES.text[index].data(), SPAN_PHASE_CODES.length[index]};
  };
  auto put_listed = [&](auto text_size, auto look_up) {
    std::uint64_t bits = listed[0];
    std::uint64_t ahead = listed[1];
    // Counts 8 to a chunk, the size of its bits: one index finds them, and
    // the chunk starts at 8 * chunk.
    std::int64_t chunk = 0;
    // Every chunk lists a byte, so that `bits` runs out only as the last
    // one listed moves on past the span, to the word of none behind it: no
    // count of the chunks kept for the test.
#pragma GCC unroll 2
    while (bits != 0) {
      // `bits` holds one: every chunk lists a byte.  No test for none.
      const std::int64_t at = 8 * chunk + K::first_bit(bits);
      K::next_listed(bits, ahead, chunk, listed);
      const std::uint64_t byte = base[at];
      const Text text = look_up(byte, at);
      // A span holds no byte below '\r' but LF and tab.
      static_assert('\n' == '\t' + 1 && '\r' > '\n' + 1);
      last_stop = K::select_below(static_cast<unsigned>(byte), '\n' + 1, at, last_stop);
      // The LF of CR LF writes over its CR.  joins() in short: a span
      // holds no lone CR, so a CR before the byte says so.  Told by the
      // bytes, not by a field of the text: a store whose place waits for a
      // load from the table holds the loop up.
      shifted -= SPAN_IS_CR[base[at - 1]];
      std::memcpy(output(at), text.text, text_size);
      shifted += text.length - 1;
      // The run behind it, up to a chunk, over the rest of the text.  The
      // copy of the run before the first listed byte comes before the
      // loop, and the loop keeps no place of the run.
      copy_chunk(output(at + 1), base + at + 1);
    }
  };
  copy_chunk(output(0), base);
  // Each loop knows how wide its texts are and how its tabs find their
  // stops, so that it keeps no test of either.
  using Narrow = std::integral_constant<std::size_t, NARROW_TEXT>;
  using Wide = std::integral_constant<std::size_t, 16>;
  if (layout.tab_width_is_power_of_two) {
    layout.chunk_tab_width <= SPAN_PHASES ? put_listed(Narrow{}, by_phase)
                                          : put_listed(Wide{}, by_code(Wide{}, std::true_type{}));
  } else {
    layout.chunk_tab_width <= NARROW_TEXT
        ? put_listed(Narrow{}, by_code(Narrow{}, std::false_type{}))
        : put_listed(Wide{}, by_code(Wide{}, std::false_type{}));
  }
  column = span_end_column(layout, base, listed, n, c.column);
  // The CR of a CR LF that the span cuts in two goes out with the LF.
  c.to = output(end) - static_cast<std::int64_t>(n > 0 && joins(base[end - 1], base[end]));
  c.next = base + end;
  c.column = column;
  c.page_line = static_cast<std::int32_t>(layout.length - lines_left);
  return n >= most;  // every chunk it could take was usual
}

}  // namespace

}  // namespace quendle

#endif
