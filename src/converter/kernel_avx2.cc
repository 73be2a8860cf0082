// The AVX2 kernel: a block is 32 bytes in a YMM register.  This file alone
// is compiled for AVX2, BMI1, BMI2, LZCNT and POPCNT (its quendle_kernel()
// in CMakeLists.txt), and it runs only where the processor has them.  Its object
// must share no code with the others, which an optimized build gives (the
// test kernel_symbols checks it): all it defines is in unnamed namespaces
// but its steps, and what it takes of the library is inlined.
#include <immintrin.h>

#include <cstdint>

#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/x86_64_dense.h"
#include "converter/x86_64_moves.h"

namespace quendle {
namespace {

struct Avx2Kernel : X86Moves, X86PairTexts<Avx2Kernel> {
  static constexpr KernelParts PARTS = {.pair_texts = true, .span_specials_one_by_one = false,
                                        .population_count = true};
  static constexpr int WIDTH = 32;
  using Lanes = __m256i;
  using Mask = __m256i;    // a lane of all ones where a test holds
  using Counts = __m256i;  // a byte a lane, each lane counting down from 0

  static Lanes splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static Mask none() { return _mm256_setzero_si256(); }
  static Lanes load(const unsigned char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  }
  static void store(unsigned char* to, Lanes lanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), lanes);
  }
  static Mask equal(Lanes block, unsigned char c) { return _mm256_cmpeq_epi8(block, splat(c)); }
  // As in the SSE2 kernel: shifted by 96, the printable bytes are the
  // signed bytes below -33 and the control bytes those above 95.  A byte
  // that takes a backslash is the one that its low four bits look up in
  // escapes() (a byte from 128 up looks up 0, which it is not): two
  // instructions, not four.
  static Mask plain(Lanes block) {
    const Mask printable = _mm256_cmpgt_epi8(splat(0xDF), _mm256_add_epi8(block, splat(96)));
    const Mask escaped = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(escapes(), block), block);
    return _mm256_andnot_si256(escaped, printable);
  }
  // By its low four bits, the byte below 128 that takes a backslash, or 128
  // where none does; the same in both halves, which look up apart.
  static Lanes escapes() {
    const __m128i half = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, '(', ')',
                                       -128, -128, '\\', -128, -128, -128);
    return _mm256_broadcastsi128_si256(half);
  }
  static Mask control(Lanes block) {
    return _mm256_cmpgt_epi8(_mm256_add_epi8(block, splat(96)), splat(95));
  }
  static Lanes code(Lanes block) { return _mm256_min_epu8(block, splat(QUESTION_CODE)); }
  static Lanes select(Mask where, Lanes a, Lanes b) { return _mm256_blendv_epi8(b, a, where); }
  static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
  static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
  static Mask but_not(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
  static bool any(Mask mask) { return _mm256_testz_si256(mask, mask) == 0; }
  static std::uint64_t bits(Mask mask) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
  }
  static Counts no_counts() { return _mm256_setzero_si256(); }
  static Counts tally(Counts counts, Mask mask) { return _mm256_sub_epi8(counts, mask); }
  static int sum(Counts counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves));
  }
  // One instruction here, with no clearing of the destination ahead of it
  // (see X86Moves::first_bit).
  static int count(std::uint64_t bits) {
    std::int64_t set;
    asm("popcnt %1, %0" : "=r"(set) : "r"(bits) : "cc");
    return static_cast<int>(set);
  }
  // The indices of a dense chunk's pairs (x86_64_dense.h), 16 pairs' in
  // each register.
  [[gnu::always_inline]] static void pair_indices_of(const unsigned char* codes,
                                                     PairIndices& pairs) {
    for (int at = 0; at < CHUNK; at += WIDTH) {
      const __m256i block = load(codes + at);
      const __m256i less = _mm256_sub_epi8(block, splat(1));
      const __m256i control_1_to_8 =
          _mm256_cmpeq_epi8(_mm256_min_epu8(less, splat(NARROW_TEXT - 1)), less);
      const __m256i id = _mm256_andnot_si256(control_1_to_8, _mm256_and_si256(block, splat(0x7F)));
      // A lane holds first + 256 * second: add the first once more.
      store(reinterpret_cast<unsigned char*>(&pairs.index[at / 2]),
            _mm256_add_epi16(id, _mm256_and_si256(id, _mm256_set1_epi16(0x7F))));
    }
    pairs.index[PairIndices::spare] = 0;
  }
};

}  // namespace

extern const KernelSteps AVX2_STEPS = steps_of<Avx2Kernel>();

}  // namespace quendle
