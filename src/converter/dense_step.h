// The dense step: a run of dense chunks taken whole in a call of its own,
// each chunk's tabs worked out from its masks, with no branch on them, and
// its texts written code by code.
#ifndef QUENDLE_CONVERTER_DENSE_STEP_H
#define QUENDLE_CONVERTER_DENSE_STEP_H

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "converter/bits.h"
#include "converter/chunk_step.h"
#include "converter/codes.h"
#include "converter/conversion.h"
#include "converter/kernel.h"

namespace quendle {
namespace {  // see rules.h

// Works out the spaces of a dense chunk's tabs where no byte can wrap and
// small_power_of_two_tabs() holds, and hands each tab's place and its
// spaces beyond one to `put_tab_code`; gives the spaces beyond one of the
// tabs behind the last line start (`last_end`, -1 for none).  After a tab
// the column is a multiple of the tab width and after a line start it is
// 0, so a tab's spaces follow from its distance to the last tab or line
// start before it alone: no tab waits for the spaces of the one before.
template <class PutTab>
[[gnu::always_inline]] inline std::uint64_t take_dense_tabs(const Conversion& c,
                                                            const ChunkClasses& k,
                                                            std::int64_t last_end,
                                                            PutTab put_tab_code) {
  // Each event (tab or line start) one bit up, so that the bits up to a
  // tab's own hold the events before it; and a bit 0, which stands for
  // none where a tab has none before it.  Modulo the tab width, the column
  // of the tab at `at` is then at + lz - 63, lz the leading zeros of the
  // events before it (64 is a multiple of the tab width), plus the
  // chunk's first column where none stands before it.
  const std::uint64_t events_above = ((k.line_start | k.tab) << 1) | 1;
  // The first tab counts from the column the chunk starts at where no
  // line start stands before it.
  std::uint64_t first_column =
      static_cast<std::uint64_t>(c.column) &
      (std::uint64_t{0} - std::uint64_t{(k.line_start & through_lowest_bit(k.tab)) == 0});
  std::uint64_t extra_spaces = 0;
  for (std::uint64_t rest = k.tab; rest != 0; rest &= rest - 1) {
    const auto lz = static_cast<std::uint64_t>(
        leading_zeros_given_one(events_above & through_lowest_bit(rest)));
    const auto at = static_cast<std::uint64_t>(std::countr_zero(rest));
    const auto column = static_cast<std::int64_t>(at + lz + first_column - 63);
    const std::uint64_t more = chunk_tab_spaces<true>(c.layout, column) - 1;
    put_tab_code(at, more);
    // The tabs behind the last line start move the column at the end.
    extra_spaces += static_cast<std::int64_t>(at) > last_end ? more : 0;
    first_column = 0;
  }
  return extra_spaces;
}

// Takes the whole of a dense chunk where no byte can wrap and
// small_power_of_two_tabs() holds.  A kernel with pair texts takes the
// chunk's codes into the indices of their pairs before the tabs, and each
// tab goes into the index of its pair; elsewhere each tab's code goes
// into the codes.
template <KernelPrimitives K>
[[gnu::always_inline]] inline void take_dense_chunk(Conversion& c, const ChunkClasses& k,
                                                    unsigned char* codes) {
  const std::int64_t last_end = last_bit(k.line_start);
  std::uint64_t extra_spaces = 0;
  if constexpr (has_pair_texts<K>) {
    typename K::PairIndices pairs;
    K::pair_indices_of(codes, pairs);
    extra_spaces = take_dense_tabs(c, k, last_end, [&](std::uint64_t at, std::uint64_t more) {
      K::put_tab_in_pair(pairs, at, more);
    });
    c.to = K::put_pairs(pairs, c.to);
  } else {
    extra_spaces = take_dense_tabs(c, k, last_end, [&](std::uint64_t at, std::uint64_t more) {
      codes[at] = static_cast<unsigned char>(SPACES_CODE + 1 + more);
    });
    c.to = put_codes(codes, CHUNK, c.to);
  }
  c.column = (last_end >= 0 ? CHUNK - 1 - last_end : CHUNK + c.column) +
             static_cast<std::int64_t>(extra_spaces);
  count_page_lines<K>(c, k, ~std::uint64_t{0});
  c.next += CHUNK;
}

// Takes a run of dense chunks that are taken whole, while they come, after
// a dense chunk; returns whether it stopped at a chunk it did not take,
// which it leaves classified in `k` and `codes` for take_chunk(), so that
// the loop does not classify it again.  A call of its own, so that its
// loop keeps its constants in registers and writes its texts inline.
template <KernelPrimitives K>
[[gnu::noinline]] bool take_dense_run(Conversion& c, ChunkClasses& k, unsigned char* codes) {
  Conversion run{c};
  const std::int64_t most =
      std::min<std::int64_t>((run.limit - run.next - 1) / CHUNK,
                             static_cast<std::int64_t>(output_left(run) / CHUNK_OUTPUT));
  // chunk_ahead() leaves a chunk and its output: a run that took none and
  // stopped at none would be called again and again.
  assert(most > 0);
  bool stopped = false;
  for (std::int64_t taken = 0; taken < most; ++taken) {
    alignas(32) unsigned char own_codes[CHUNK];
    const ChunkClasses here = classify_chunk<K, true>(run.next, own_codes);
    if (!here.dense || !takes_whole<K>(run, here)) {
      k = here;
      std::memcpy(codes, own_codes, CHUNK);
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
