// The SSE2 kernel: a block is 16 bytes in an XMM register.  SSE2 is in the
// x86-64 baseline, so this kernel runs on any x86-64 processor.
#include <emmintrin.h>

#include <cstdint>

#include "converter/bits.h"
#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/x86_64_dense.h"

namespace quendle {
namespace {

struct Sse2Kernel : X86PairTexts<Sse2Kernel> {
  static constexpr KernelParts PARTS = {.pair_texts = true,
                                        .span_specials_one_by_one = false,
                                        .population_count = false,
                                        .own_span_classifier = false};
  static constexpr int WIDTH = 16;
  using Lanes = __m128i;
  using Mask = __m128i;    // a lane of all ones where a test holds
  using Counts = __m128i;  // a byte a lane, each lane counting down from 0

  static Lanes splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static Mask none() { return _mm_setzero_si128(); }
  static Lanes load(const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }
  static void store(unsigned char* to, Lanes lanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), lanes);
  }
  static Mask equal(Lanes block, unsigned char c) { return _mm_cmpeq_epi8(block, splat(c)); }
  // Shifted by 96, with wrap, the bytes 32 to 126 become the signed bytes
  // -128 to -34 and no other byte falls below -33; "(" and ")" differ in
  // the lowest bit alone.
  static Mask plain(Lanes block) {
    const Mask printable = _mm_cmplt_epi8(_mm_add_epi8(block, splat(96)), splat(0xDF));
    const Mask escaped = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(block, splat(0xFE)), splat('(')),
                                      equal(block, '\\'));
    return _mm_andnot_si128(escaped, printable);
  }
  // Shifted by 96, with wrap, the bytes below 32 are the only ones above 95.
  static Mask control(Lanes block) {
    return _mm_cmpgt_epi8(_mm_add_epi8(block, splat(96)), splat(95));
  }
  static Lanes code(Lanes block) { return _mm_min_epu8(block, splat(QUESTION_CODE)); }
  static Lanes select(Mask where, Lanes a, Lanes b) {
    return _mm_or_si128(_mm_and_si128(where, a), _mm_andnot_si128(where, b));
  }
  static Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
  static Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
  static Mask but_not(Mask a, Mask b) { return _mm_andnot_si128(b, a); }
  static bool any(Mask mask) { return _mm_movemask_epi8(mask) != 0; }
  static std::uint64_t bits(Mask mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
  static Counts no_counts() { return _mm_setzero_si128(); }
  static Counts tally(Counts counts, Mask mask) { return _mm_sub_epi8(counts, mask); }
  static int sum(Counts counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
  // The baseline has no population count instruction.
  static int count(std::uint64_t bits) { return count_bits_by_halves(bits); }
};

}  // namespace

extern const KernelSteps SSE2_STEPS = steps_of<Sse2Kernel>();

}  // namespace quendle
