// The converter's loop, written once over a kernel, and the method it
// follows.  Each kernel's source file instantiates it (steps_of), compiled
// with that kernel's instruction set.  docs/converter.md explains the
// method and its words; docs/performance.md what each step is worth.
//
//   convert(input):
//     write "("
//     while a byte is in hand:
//       while the bytes in hand hold a chunk and the byte behind it:
//         after a sparse chunk, where spans apply:
//           take_span(); if it took its whole run: continue
//         after a dense chunk, where spans apply and the line is far
//         from its wrap:
//           take_dense_run(); if it took its whole run: continue
//         else classify the chunk into masks and codes
//         take_chunk(): the whole chunk, or up to the first byte that
//           needs the general case (a wrap, a full page, a wide tab, a
//           Control-Z); if it stopped early: leave the chunks
//       take_one_byte(): the general case, and a plain run behind it
//     write ") n p", CR LF, FF
//
//   take_chunk(chunk):                                      (chunk_step.h)
//     work out each tab's spaces from where its line starts
//     dense: write every byte from the table of code texts (by pairs
//       where the kernel has pair texts)
//     sparse: copy the plain runs a chunk at a time, with the text of
//       each special between them; the first two specials in fixed
//       steps, with no branch on how many there are
//
//   take_dense_run(chunks), a call of its own:              (dense_step.h)
//     while a chunk is dense and taken whole: each tab's spaces from its
//       distance to the tab or line start before it; the texts as
//       take_chunk writes them
//
//   take_span(chunks):                                       (span_step.h)
//     pass 1 (mark_span, a call of its own), while a chunk is sparse,
//       holds no other control byte and is taken whole: classify it,
//       bound its column, count its LFs against the page, mark its
//       specials as one word of bits (and, where a plain run would
//       outgrow a chunk copy, the byte there)
//     pass 2, one loop over every marked bit: copy a chunk of bytes from
//       the last marked one, then the marked byte's text, a tab's by its
//       phase in its interval; the steps by selects, not branches
//     the column at the end: from the last LF, through the tabs behind it
#ifndef QUENDLE_CONVERTER_LOOP_H
#define QUENDLE_CONVERTER_LOOP_H

#include <cstring>

#include "converter/byte_step.h"
#include "converter/chunk_step.h"
#include "converter/codes.h"
#include "converter/conversion.h"
#include "converter/dense_step.h"
#include "converter/kernel.h"
#include "converter/span_step.h"
#include "job_settings.h"
#include "streams.h"

namespace quendle {
namespace {  // see rules.h

template <KernelPrimitives K, bool spans>
void convert_loop(InputStream& in, const JobSettings& settings, OutputStream& out) {
  Conversion c = start_conversion(in, settings, out);
  while (more_input(c)) {
    while (chunk_ahead(c)) {
      if (spans && !c.dense_before && take_span<K>(c)) continue;
      alignas(32) unsigned char codes[CHUNK + 1];
      codes[CHUNK] = SPARE_CODE;  // for the chunk step's fixed steps (chunk_step.h)
      ChunkClasses k;
      // A dense run takes nothing where the line may wrap.
      if (spans && c.dense_before && c.column <= c.layout.no_wrap_column) {
        if (!take_dense_run<K>(c, k, codes)) continue;  // it took every chunk it had room for
      } else {
        k = c.dense_before ? classify_chunk<K, true>(c.next, codes)
                           : classify_chunk<K, false>(c.next, codes);
      }
      if (!take_chunk<K>(c, k, codes)) break;
    }
    take_one_byte<K>(c);  // the chunks leave at least one byte in hand
  }
  finish_conversion(c);
}

template <KernelPrimitives K>
void convert_with(InputStream& in, const JobSettings& settings, OutputStream& out) {
  spans_apply(settings) ? convert_loop<K, true>(in, settings, out)
                        : convert_loop<K, false>(in, settings, out);
}

template <KernelPrimitives K>
ChunkClasses classify_chunk_with(const unsigned char* from, unsigned char* codes,
                                 bool after_dense) {
  return after_dense ? classify_chunk<K, true>(from, codes) : classify_chunk<K, false>(from, codes);
}

// A span's codes are the bytes themselves, which its writing pass reads in
// place: the kernels' tests get them as a copy.
template <KernelPrimitives K>
SpanChunk classify_span_chunk_with(const unsigned char* from, unsigned char* codes) {
  std::memcpy(codes, from, CHUNK);
  return span_chunk<K>(from);
}

// The steps of kernel K, for its entry in the list of kernels.
template <KernelPrimitives K>
constexpr KernelSteps steps_of() {
  static_assert(has_pair_texts<K> == K::PARTS.pair_texts);
  return {convert_with<K>, classify_chunk_with<K>, classify_span_chunk_with<K>};
}

}  // namespace
}  // namespace quendle

#endif
