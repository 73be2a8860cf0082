// The dense step: a run of dense chunks taken whole in a call of its own,
// each chunk's tabs worked out from its masks, with no branch on them, and
// its texts written code by code.  The method and its measurements are in
// loop.h.
#ifndef QUENDLE_CONVERTER_DENSE_STEP_H
#define QUENDLE_CONVERTER_DENSE_STEP_H

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/bits.h"
#include "converter/chunk_step.h"
#include "converter/conversion.h"
#include "converter/kernel.h"

namespace quendle {
namespace {  // see rules.h

// A dense chunk's tabs taken in this many steps without a branch; past
// them, a loop.  Hostile text holds about 4 tabs a chunk, more than 6 in
// about one chunk of 12 (loop.h, 25 and 26).
inline constexpr int DENSE_TAB_STEPS = 6;

// Works out the spaces of a dense chunk's tabs where no byte can wrap and
// the tab width is a power of two of at most NARROW_TEXT, and hands each
// tab's place and its spaces beyond one to `put_tab_code`; gives the
// spaces beyond one of the tabs behind the last line start (`last_end`, -1
// for none).  After a tab the column is a multiple of the tab width and after
// a line start it is 0, so a tab's spaces follow from its distance to the
// last tab or line start before it alone, found in the masks: no tab waits
// for the spaces of the one before, and no branch waits for the last tab.
// The steps past the last tab hand on the place CHUNK, that of a spare
// code behind the chunk.
template <class PutTab>
[[gnu::always_inline]] inline std::uint64_t take_dense_tabs(const Conversion& c,
                                                            const ChunkClasses& k,
                                                            std::int64_t last_end,
                                                            PutTab put_tab_code) {
  const std::uint64_t low = c.layout.chunk_tab_width - 1;
  // Each event (tab or line start) one bit up, so that the bits up to a
  // tab's own hold the events before it; and a bit 0, which stands for
  // none where a tab has none before it.  Modulo the tab width, the column
  // of the tab at `at` is then at + lz - 63, lz the leading zeros of the
  // events before it (64 is a multiple of the tab width), plus the
  // chunk's first column where none stands before it.
  const std::uint64_t events_above = ((k.line_start | k.tab) << 1) | 1;
  // Puts the tab at the lowest bit of `rest` (the spare code for none);
  // gives its place and its spaces beyond one.  The place is opaque, so
  // that the compiler does not branch on whether there is a tab, which the
  // text decides.
  auto put_tab = [&](std::uint64_t rest, std::uint64_t first_column, std::uint64_t& at) {
    const std::uint64_t up_to_tab = bits_through_lowest(rest);
    const auto lz = static_cast<std::uint64_t>(leading_zeros_given_one(events_above & up_to_tab));
    at = opaque(static_cast<std::uint64_t>(trailing_zeros(rest)));
    const std::uint64_t more = not_and(at + lz + 1 + first_column, low);
    put_tab_code(at, more);
    return more;
  };
  // The first tab counts from the column the chunk starts at where no
  // event stands before it.  The tabs behind the last line start move the
  // column at the end of the chunk.
  std::uint64_t rest = k.tab;
  const std::uint64_t first_line_open =
      std::uint64_t{0} - static_cast<std::uint64_t>((k.line_start & (rest ^ (rest - 1))) == 0);
  // Behind it, a place from last_end + 1 on, but not a step's past the
  // last tab, at CHUNK: one unsigned compare.
  const auto first_behind = static_cast<std::uint64_t>(last_end + 1);
  std::uint64_t extra_spaces = 0;
  auto count_behind = [&](std::uint64_t at, std::uint64_t more) {
    extra_spaces += at - first_behind < CHUNK - first_behind ? more : 0;
  };
  std::uint64_t at = 0;
  std::uint64_t more =
      put_tab(rest, static_cast<std::uint64_t>(c.column) & opaque(first_line_open), at);
  count_behind(at, more);
  rest = opaque(without_lowest_bit(rest));
  for (int step = 1; step < DENSE_TAB_STEPS; ++step) {
    more = put_tab(rest, 0, at);
    count_behind(at, more);
    rest = opaque(without_lowest_bit(rest));
  }
  for (; rest != 0; rest &= rest - 1) {
    more = put_tab(rest, 0, at);
    count_behind(at, more);
  }
  return extra_spaces;
}

// Bit p of POSITION_BITS[b] is bit b of p.
inline constexpr std::array<std::uint64_t, 3> POSITION_BITS = {
    0xAAAAAAAAAAAAAAAA, 0xCCCCCCCCCCCCCCCC, 0xF0F0F0F0F0F0F0F0};

// The bits of every segment whose start is one of `chosen`, a part of
// `starts`: a segment runs from a bit of `starts` up to the next one.
// With the starts not chosen cleared, the carry of each chosen bit added
// runs through its segment to the next of them.
constexpr std::uint64_t fill_segments(std::uint64_t starts, std::uint64_t chosen) {
  const std::uint64_t open = ~(starts & ~chosen);
  return (((open + chosen) ^ open) | chosen) & open;
}

// The spaces beyond one of every tab of a dense chunk at once, where the
// tab width is a power of two of at most NARROW_TEXT, as planes: bit p of
// plane b is bit b of what a tab at p writes, and nothing elsewhere
// matters.  A line start or a tab ends a segment, and the segment behind
// it starts at a multiple of the tab width; the first starts at the
// chunk's first column.  So modulo the width a byte at p stands at column
// p - origin, its segment's origin being the place of its start (minus the
// first column for the first segment), and a tab there writes
// (origin - p - 1) mod width spaces beyond one: the origins' bits filled
// over each segment, less p + 1 by the bits of ~p, one plane at a time.
// No loop and no branch (loop.h, 32).
[[gnu::always_inline]] inline std::array<std::uint64_t, 3> tab_space_planes(const Conversion& c,
                                                                            const ChunkClasses& k) {
  const std::uint64_t starts = ((k.line_start | k.tab) << 1) | 1;
  const auto first_origin = static_cast<std::uint64_t>(-c.column);
  std::array<std::uint64_t, 3> origin{};
  for (std::size_t b = 0; b < origin.size(); ++b) {
    origin[b] = fill_segments(starts, (starts & POSITION_BITS[b]) | ((first_origin >> b) & 1));
  }
  // origin + ~p, with the carry of each plane into the next.
  const std::uint64_t carry0 = origin[0] & ~POSITION_BITS[0];
  const std::uint64_t sum1 = origin[1] ^ ~POSITION_BITS[1];
  const std::uint64_t carry1 = (origin[1] & ~POSITION_BITS[1]) | (carry0 & sum1);
  // Of the tab width's bits only.
  const std::uint64_t low = c.layout.chunk_tab_width - 1;
  auto of_width = [low](std::size_t b) { return std::uint64_t{0} - ((low >> b) & 1); };
  return {(origin[0] ^ ~POSITION_BITS[0]) & of_width(0), (sum1 ^ carry0) & of_width(1),
          (origin[2] ^ ~POSITION_BITS[2] ^ carry1) & of_width(2)};
}

// Writes the codes of a dense chunk's tabs from tab_space_planes(), a block
// at a time, for a kernel whose masks come from bits at no cost
// (K::mask_of_bits); gives the spaces beyond one of the tabs behind the
// last line start, as take_dense_tabs() does.  A tab's code is chosen by
// the bits of its spaces beyond one, one select for each pair of codes,
// pair of pairs and the two halves.
template <KernelPrimitives K>
[[gnu::always_inline]] inline std::uint64_t put_tab_codes_by_planes(const Conversion& c,
                                                                    const ChunkClasses& k,
                                                                    std::int64_t last_end,
                                                                    unsigned char* codes) {
  using Lanes = typename K::Lanes;
  const std::array<std::uint64_t, 3> planes = tab_space_planes(c, k);
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    const auto bit0 = K::mask_of_bits(planes[0], at);
    const auto bit1 = K::mask_of_bits(planes[1], at);
    auto by_bit0 = [&](unsigned beyond) {
      return K::select(bit0, K::splat(static_cast<unsigned char>(SPACES_CODE + 2 + beyond)),
                       K::splat(static_cast<unsigned char>(SPACES_CODE + 1 + beyond)));
    };
    const Lanes up_to_four = K::select(bit1, by_bit0(2), by_bit0(0));
    const Lanes from_five = K::select(bit1, by_bit0(6), by_bit0(4));
    const Lanes tab_codes = K::select(K::mask_of_bits(planes[2], at), from_five, up_to_four);
    const Lanes block = K::load(codes + at);
    K::store(codes + at, K::select(K::equal(block, '\t'), tab_codes, block));
  }
  const std::uint64_t behind = k.tab & ~below(last_end + 1);
  std::uint64_t extra_spaces = 0;
  for (std::size_t b = 0; b < planes.size(); ++b) {
    extra_spaces += static_cast<std::uint64_t>(K::count(planes[b] & behind)) << b;
  }
  return extra_spaces;
}

// Takes the whole of a dense chunk where no byte can wrap and the tab
// width is a power of two of at most NARROW_TEXT.  A kernel that writes a
// dense chunk from the keys of its pairs (K::Keys, x86_64_dense.h) takes
// the chunk's codes into them before the tabs, and each tab goes into the
// key of its pair (take_dense_tabs); one whose masks come from bits at no
// cost writes all its tabs' codes at once (put_tab_codes_by_planes);
// elsewhere each tab's code goes into the codes.  So no vector load of
// the codes waits for the byte stores of their tabs (loop.h, 32).
template <KernelPrimitives K>
[[gnu::always_inline]] inline void take_dense_chunk(Conversion& c, const ChunkClasses& k,
                                                    unsigned char* codes) {
  const std::int64_t last_end = last_bit(k.line_start);
  std::uint64_t extra_spaces = 0;
  if constexpr (requires { typename K::Keys; }) {
    typename K::Keys keys;
    K::keys_of(codes, keys);
    extra_spaces = take_dense_tabs(c, k, last_end, [&](std::uint64_t at, std::uint64_t more) {
      K::put_tab_key(keys, at, more);
    });
    c.to = K::put_keys(keys, c.to);
  } else if constexpr (requires { K::mask_of_bits(std::uint64_t{0}, 0); }) {
    extra_spaces = put_tab_codes_by_planes<K>(c, k, last_end, codes);
    c.to = put_codes_of<K>(codes, CHUNK, c.to);
  } else {
    extra_spaces = take_dense_tabs(c, k, last_end, [&](std::uint64_t at, std::uint64_t more) {
      codes[at] = static_cast<unsigned char>(SPACES_CODE + 1 + more);
    });
    c.to = put_codes_of<K>(codes, CHUNK, c.to);
  }
  c.column = (last_end >= 0 ? CHUNK - 1 - last_end : CHUNK + c.column) +
             static_cast<std::int64_t>(extra_spaces);
  count_page_lines<K>(c, k, ~std::uint64_t{0});
  c.next += CHUNK;
}

// Classifies a chunk of a dense run for the run alone: the masks that
// take_dense_chunk() and is_usual() read, the line starts found in lanes,
// and the codes.  `special`, `carriage_return` and `joined` are left 0.
template <KernelPrimitives K>
[[gnu::always_inline]] inline ChunkClasses classify_run_chunk(const unsigned char* from,
                                                              unsigned char* codes) {
  using Lanes = typename K::Lanes;
  using Mask = typename K::Mask;
  ChunkClasses k{};
  typename K::Counts controls = K::no_counts();
  for (int at = 0; at < CHUNK; at += K::WIDTH) {
    const Lanes block = K::load(from + at);
    const Mask carriage_return = K::equal(block, '\r');
    const Mask joined = joined_lanes<K>(block, K::load(from + at + 1));
    const Mask line_feed = K::equal(block, '\n');
    const Mask form_feed = K::equal(block, '\f');
    controls = K::tally(controls, K::control(block));
    k.line_feed |= K::bits(line_feed) << at;
    k.form_feed |= K::bits(form_feed) << at;
    k.tab |= K::bits(K::equal(block, '\t')) << at;
    k.end_of_text |= K::bits(K::equal(block, CONTROL_Z)) << at;
    k.line_start |=
        K::bits(K::either(K::either(line_feed, form_feed), K::but_not(carriage_return, joined)))
        << at;
    K::store(codes + at, K::select(joined, K::splat(NOTHING_CODE), K::code(block)));
  }
  k.dense = K::sum(controls) > FEW_CONTROLS;
  return k;
}

// Takes a run of usual dense chunks whole, while they come, after a dense
// chunk; returns whether it stopped at a chunk it did not take, which it
// leaves classified in full in `k` and `codes` for take_chunk(), so that
// the loop does not classify it again.  A call of its own, so that its
// loop keeps its constants in registers and writes its texts inline; on a
// cache line (loop.h, 35).
template <KernelPrimitives K>
[[gnu::noinline, gnu::aligned(64)]] bool take_dense_run(Conversion& c, ChunkClasses& k,
                                                        unsigned char* codes) {
  Conversion run{c};
  const std::int64_t most = std::min<std::int64_t>(
      (run.limit - run.next - 1) / CHUNK, static_cast<std::int64_t>(room(run) / CHUNK_ROOM));
  // chunk_ahead() leaves a chunk and its room: a run that took none and
  // stopped at none would be called again and again.
  assert(most > 0);
  // Where the kernel says RUN_CLASSES_LEAN, by classify_run_chunk(), and
  // the chunk it stops at once more in full (loop.h, 42).
  constexpr bool lean = requires { K::RUN_CLASSES_LEAN; };
  bool stopped = false;
  for (std::int64_t taken = 0; taken < most; ++taken) {
    alignas(32) unsigned char own_codes[CHUNK + 1];  // and a spare code (take_dense_chunk)
    const ChunkClasses here = lean ? classify_run_chunk<K>(run.next, own_codes)
                                   : classify_chunk<K, true>(run.next, own_codes);
    if (!here.dense || !is_usual<K>(run, here)) {
      if constexpr (lean) {
        k = classify_chunk<K, true>(run.next, codes);
      } else {
        k = here;
        std::memcpy(codes, own_codes, CHUNK);
      }
      stopped = true;
      break;
    }
    take_dense_chunk<K>(run, here, own_codes);
  }
  c.next = run.next;
  c.to = run.to;
  c.column = run.column;
  c.page_line = run.page_line;
  return stopped;
}

}  // namespace
}  // namespace quendle

#endif
