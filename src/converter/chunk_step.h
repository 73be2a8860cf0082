// The chunk step: a chunk of CHUNK bytes classified into masks in one go,
// then taken up to the first byte that needs the general case, its plain
// runs as whole copies and its specials from a table of texts.
#ifndef QUENDLE_CONVERTER_CHUNK_STEP_H
#define QUENDLE_CONVERTER_CHUNK_STEP_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "converter/bits.h"
#include "converter/codes.h"
#include "converter/conversion.h"
#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {

namespace {  // see rules.h

// Past this many control bytes a chunk is dense: it goes out code by code,
// not in runs between its specials.
inline constexpr int FEW_CONTROLS = 12;

// joins() for the lanes of a block and of the block one byte on.
template <KernelPrimitives K>
[[gnu::always_inline]] inline typename K::Mask joined_lanes(typename K::Lanes block,
                                                            typename K::Lanes next) {
  return K::both(K::equal(block, '\r'), K::equal(next, '\n'));
}

// Classifies the CHUNK bytes at `from` and writes their codes, tabs still
// as tabs; reads the byte behind them.  The last chunk's density decides
// what is looked for first: after a dense chunk nearly every byte is
// special, so all the classes are found in one pass and the plain bytes
// only if the chunk turns out sparse; after a sparse one the control bytes
// are mostly line ends and tabs, so those come first, and the rare ones
// only where the counts say there are any.
template <KernelPrimitives K, bool after_dense>
[[gnu::always_inline]] inline ChunkClasses classify_chunk(const unsigned char* from,
                                                          unsigned char* codes) {
  using Lanes = typename K::Lanes;
  using Mask = typename K::Mask;
  ChunkClasses k{};
  std::uint64_t plain = 0;
  typename K::Counts controls = K::no_counts();
  if constexpr (after_dense) {
    for (int at = 0; at < CHUNK; at += K::WIDTH) {
      const Lanes block = K::load(from + at);
      const Mask joined = joined_lanes<K>(block, K::load(from + at + 1));
      controls = K::tally(controls, K::control(block));
      k.line_feed |= K::bits(K::equal(block, '\n')) << at;
      k.carriage_return |= K::bits(K::equal(block, '\r')) << at;
      k.form_feed |= K::bits(K::equal(block, '\f')) << at;
      k.tab |= K::bits(K::equal(block, '\t')) << at;
      k.end_of_text |= K::bits(K::equal(block, CONTROL_Z)) << at;
      k.joined |= K::bits(joined) << at;
      K::store(codes + at, K::select(joined, K::splat(NOTHING_CODE), K::code(block)));
    }
    k.dense = K::sum(controls) > FEW_CONTROLS;
    if (!k.dense) {
      for (int at = 0; at < CHUNK; at += K::WIDTH) {
        plain |= K::bits(K::plain(K::load(from + at))) << at;
      }
    }
  } else {
    typename K::Counts known = K::no_counts();
    for (int at = 0; at < CHUNK; at += K::WIDTH) {
      const Lanes block = K::load(from + at);
      const Mask line_feed = K::equal(block, '\n');
      const Mask joined = joined_lanes<K>(block, K::load(from + at + 1));
      const Mask tab = K::equal(block, '\t');
      plain |= K::bits(K::plain(block)) << at;
      controls = K::tally(controls, K::control(block));
      known = K::tally(known, K::either(K::either(line_feed, joined), tab));
      k.line_feed |= K::bits(line_feed) << at;
      k.tab |= K::bits(tab) << at;
      k.joined |= K::bits(joined) << at;
      K::store(codes + at, K::code(block));
    }
    const int control_count = K::sum(controls);
    if (control_count != K::sum(known)) {
      for (int at = 0; at < CHUNK; at += K::WIDTH) {
        const Lanes block = K::load(from + at);
        k.carriage_return |= K::bits(K::equal(block, '\r')) << at;
        k.form_feed |= K::bits(K::equal(block, '\f')) << at;
        k.end_of_text |= K::bits(K::equal(block, CONTROL_Z)) << at;
      }
    } else {
      k.carriage_return = k.joined;  // no control byte but LF, tab and CR LF
    }
    k.dense = control_count > FEW_CONTROLS;
    // A dense chunk's joined CRs take the code that writes nothing.
    for (std::uint64_t rest = k.dense ? k.joined : 0; rest != 0; rest &= rest - 1) {
      codes[std::countr_zero(rest)] = NOTHING_CODE;
    }
  }
  k.special = ~plain;
  k.line_start = k.line_feed | k.form_feed | (k.carriage_return & ~k.joined);
  return k;
}

// Writes the texts of the first `count` codes, byte by byte, where no code
// stands for a tab of more than NARROW_TEXT spaces.
[[gnu::always_inline]] inline unsigned char* put_codes(const unsigned char* codes,
                                                       std::int64_t count, unsigned char* to) {
  auto put = [&](std::int64_t at) {
    // Eight bytes, not all sixteen: a narrower store crosses fewer cache
    // lines, which made hostile text 10% faster.
    const unsigned code = codes[at];
    std::memcpy(to, NARROW_CODES.text[code].data(), NARROW_TEXT);
    to += NARROW_CODES.length[code];
  };
  std::int64_t at = 0;
  for (; at + 8 <= count; at += 8) {
    for (int i = 0; i < 8; ++i) put(at + i);
  }
  for (; at < count; ++at) put(at);
  return to;
}

// Whether a kernel provides the pair texts it declares (kernel.h).
template <class K>
concept ProvidesPairTexts = requires(const unsigned char* codes, unsigned char* to,
                                     typename K::PairIndices pairs, std::uint64_t at) {
  K::pair_indices_of(codes, pairs);
  K::put_tab_in_pair(pairs, at, at);
  { K::put_pairs(pairs, to) } -> std::same_as<unsigned char*>;
  { K::put_codes(codes, std::int64_t{0}, to) } -> std::same_as<unsigned char*>;
};

template <KernelPrimitives K>
inline constexpr bool has_pair_texts = [] {
  static_assert(K::PARTS.pair_texts == ProvidesPairTexts<K>,
                "a kernel provides the pair texts where its PARTS declare them, and only there");
  return K::PARTS.pair_texts;
}();

// put_codes(), or the kernel's own by pairs.
template <KernelPrimitives K>
[[gnu::always_inline]] inline unsigned char* put_codes_of(const unsigned char* codes,
                                                          std::int64_t count, unsigned char* to) {
  if constexpr (has_pair_texts<K>) {
    return K::put_codes(codes, count, to);
  } else {
    return put_codes(codes, count, to);
  }
}

// The output a chunk may use without looking: a code text stored in full
// for each byte, each tab as wide as it gets, and a copy of a whole chunk.
inline constexpr std::size_t CHUNK_OUTPUT = CHUNK * 16 + CHUNK + 16;

// Whether the bytes in hand hold a chunk and the byte behind it (to see CR
// LF) that the chunk step may take; reserves the output for it.
[[gnu::always_inline]] inline bool chunk_ahead(Conversion& c) {
  if (c.limit - c.next <= CHUNK) return false;
  // A character that wraps, and the plain run behind it, the general case
  // takes in one copy.
  if (c.column >= c.layout.width && BYTE_CLASS[*c.next] == ByteClass::character) return false;
  reserve_output(c, CHUNK_OUTPUT);
  return true;
}

// Whether no byte of a chunk can wrap that starts at `column` (or at most
// there) and holds `tabs` tabs: a byte of the chunk stands at most 63
// columns and the spaces of its tabs past `column`, each tab's at most
// chunk_tab_width - 1 more than the byte it stands for.
[[gnu::always_inline]] inline bool wraps_nowhere(const Layout& layout, std::int64_t column,
                                                 std::int64_t tabs) {
  return column <= layout.no_wrap_column ||
         column + (CHUNK - 1) + tabs * static_cast<std::int64_t>(layout.chunk_tab_width - 1) <
             layout.width;
}

// Moves page_line over the LFs and form feeds of `in_chunk`.
template <KernelPrimitives K>
[[gnu::always_inline]] inline void count_page_lines(Conversion& c, const ChunkClasses& k,
                                                    std::uint64_t in_chunk) {
  if ((k.form_feed & in_chunk) != 0) {
    c.page_line =
        1 + K::count((k.line_feed & in_chunk) >> (63 - std::countl_zero(k.form_feed & in_chunk)));
  } else {
    c.page_line += K::count(k.line_feed & in_chunk);
  }
}

// A sparse chunk's first specials taken in this many steps with no branch
// on how many there are, past them in a loop: the loop's exit, which the
// text decides, goes wrong about once a chunk.
inline constexpr int SPECIAL_STEPS = 2;

// Writes the first `taken` bytes of the chunk, and fewer where a tab
// behind them wraps; returns whether it took the whole chunk.  Positions
// count from the start of the chunk; `line_start` is the position at which
// the current line would have had column 0; `codes` holds SPARE_CODE
// behind the chunk's.  Inlined once for a chunk taken whole, with `taken`
// at CHUNK and no wrap in sight, and once for the rest.
template <KernelPrimitives K>
[[gnu::always_inline]] inline bool take_chunk_bytes(Conversion& c, const ChunkClasses& k,
                                                    unsigned char* codes, std::int64_t taken,
                                                    bool may_wrap) {
  std::int64_t line_start = -c.column;
  // A line start behind the last tab taken (or behind none) moves the
  // line's column 0 there.
  std::int64_t last_tab = -1;
  auto start_line_after = [&](std::uint64_t ends) {
    // A select, not a branch: where lines end follows the text.
    const std::int64_t last_end = 63 - std::countl_zero(ends);  // -1 for none
    line_start = last_end > last_tab ? last_end + 1 : line_start;
  };
  // Each tab moves the column to its stop and the line's column 0 with it.
  for (std::uint64_t rest = k.tab; rest != 0; rest &= rest - 1) {
    const std::int64_t at = std::countr_zero(rest);
    if (at >= taken) break;
    start_line_after(k.line_start & below(at));
    const std::uint64_t spaces = chunk_tab_spaces(c.layout, at - line_start);
    codes[at] = static_cast<unsigned char>(SPACES_CODE + spaces);
    line_start -= static_cast<std::int64_t>(spaces) - 1;
    last_tab = at;
    if (may_wrap) {
      const std::uint64_t later = ((k.line_start | k.tab) >> at) >> 1;
      // As in take_chunk: the segment behind the tab wraps where it
      // reaches `width`.  Without a later event `end` lies past the chunk,
      // where no wrap is taken: a wrap there leaves `taken` as it is.
      const std::int64_t end = at + 1 + std::countr_zero(later);
      const std::int64_t wrap = std::max(at + 1, line_start + c.layout.width);
      if (wrap < end) taken = std::min(taken, wrap);
    }
  }
  if (taken == 0) return false;

  const std::uint64_t in_chunk = below(taken);
  const unsigned char* const next = c.next;
  unsigned char* to = c.to;
  if (k.dense && c.layout.chunk_tab_width <= NARROW_TEXT) {
    to = put_codes_of<K>(codes, taken, to);
  } else {
    // The plain bytes between the specials go out in whole copies of a
    // chunk, which the slack of the input buffer allows.  A joined CR goes
    // out with them and its LF writes over it, unless the LF is left to
    // the next chunk.
    const std::uint64_t before_last = below(taken - 1);
    std::uint64_t rest = (k.special & ~k.joined & in_chunk) | (k.joined & ~before_last & in_chunk);
    const std::uint64_t overwritten = (k.joined & before_last) << 1;
    if (((k.joined >> (taken - 1)) & 1) != 0) codes[taken - 1] = NOTHING_CODE;
    // A step past the last special takes place CHUNK: its copy is the
    // copy of the run behind the last special, and its text of one byte
    // (SPARE_CODE) falls past the chunk's output, as do the copies after
    // it; `from` becomes CHUNK + 1, which a step more leaves where it is.
    // Bit 0 of `overwritten` is never set, so that CHUNK & 63 reads none.
    std::int64_t from = 0;
    auto put_special = [&](std::int64_t i) {
      const CodeText& text = CODES[codes[i]];  // before a store through `to` may change codes
      copy_chunk(to, next + from);
      to += i - from - static_cast<std::int64_t>((overwritten >> (i & 63)) & 1);
      std::memcpy(to, text.text.data(), 16);
      to += text.length;
      from = i + 1;
    };
    for (int step = 0; step < SPECIAL_STEPS; ++step) {
      // The place is opaque, so that the compiler does not branch on
      // whether there is a special.
      put_special(opaque(std::countr_zero(rest)));
      rest = opaque(rest & (rest - 1));
    }
    for (; rest != 0; rest &= rest - 1) put_special(std::countr_zero(rest));
    copy_chunk(to, next + from);
    to += taken - from;
  }
  c.to = to;

  start_line_after(k.line_start & in_chunk);
  c.column = taken - line_start;
  count_page_lines<K>(c, k, in_chunk);
  c.next += taken;
  return taken == CHUNK;
}

// Whether a chunk is taken whole where the conversion stands: no byte of
// it can wrap, none of its LFs fills the page (a form feed only lowers
// page_line), and it holds no Control-Z and no tab it cannot take.  Its
// LFs are counted only where the page could end in it: without an
// instruction for it, a count takes a dozen.
template <KernelPrimitives K>
[[gnu::always_inline]] inline bool takes_whole(const Conversion& c, const ChunkClasses& k) {
  const Layout& layout = c.layout;
  return wraps_nowhere(layout, c.column, K::count(k.tab)) &&
         (page_holds(c, CHUNK) || page_holds(c, K::count(k.line_feed))) && k.end_of_text == 0 &&
         (c.column <= layout.tab_column_limit || k.tab == 0);
}

// Takes the bytes of the chunk at `next`, classified into `k` and `codes`
// (and SPARE_CODE behind them), up to the first that may need the general
// case: a Control-Z, a wrap, a full page, a wide tab.  Returns whether it
// took the whole chunk.
template <KernelPrimitives K>
[[gnu::always_inline]] inline bool take_chunk(Conversion& c, const ChunkClasses& k,
                                              unsigned char* codes) {
  const Layout& layout = c.layout;
  c.dense_before = k.dense;
  // Where a chunk without tabs would wrap, its tabs are not counted.
  if (wraps_nowhere(layout, c.column, 0) && takes_whole<K>(c, k)) {
    return take_chunk_bytes<K>(c, k, codes, CHUNK, false);
  }
  const std::uint64_t events = k.line_start | k.tab;
  std::int64_t line_start = -c.column;
  std::int64_t taken = std::countr_zero(k.end_of_text);  // CHUNK for none
  const std::int64_t width = layout.width;
  // The first byte of a line segment that may wrap stands at
  // line_start + width, where that falls before the segment ends.
  auto wraps_from = [&](std::int64_t from, std::int64_t to) {
    const std::int64_t at = std::max(from, line_start + width);
    if (at < to) taken = std::min(taken, at);
  };
  const bool may_wrap = c.column > layout.no_wrap_column;
  if (may_wrap) {
    wraps_from(0, events != 0 ? std::countr_zero(events) : CHUNK);
    // A line that starts in the chunk can wrap in it, before any tab, only
    // where the width is below a chunk: there the chunk stops behind that
    // line's start, and the next one starts at column 0.
    if (k.line_start != 0 && width < CHUNK) {
      taken = std::min<std::int64_t>(taken, std::countr_zero(k.line_start) + 1);
    }
  }
  // The page fills at the LF that finds page_line at `length`; after a
  // form feed, page_line counts from 1.  Its LFs are counted only where
  // the page could end in the chunk, as in takes_whole().
  if (!page_holds(c, CHUNK) && !page_holds(c, K::count(k.line_feed))) {
    const std::uint64_t before_form_feed =
        k.form_feed != 0 ? below(std::countr_zero(k.form_feed)) : ~std::uint64_t{0};
    taken = std::min(taken, nth_bit<K>(k.line_feed & before_form_feed,
                                       std::max<std::int64_t>(layout.length - c.page_line + 1, 1)));
    taken = std::min(taken, nth_bit<K>(k.line_feed & ~before_form_feed,
                                       std::max<std::int64_t>(layout.length, 1)));
  }
  // A tab wider than a code text, or one whose column the remainder cannot
  // take, is left to the general case.
  if (c.column > layout.tab_column_limit && k.tab != 0) {
    taken = std::min<std::int64_t>(taken, std::countr_zero(k.tab));
  }
  return take_chunk_bytes<K>(c, k, codes, taken, may_wrap);
}

}  // namespace
}  // namespace quendle

#endif
