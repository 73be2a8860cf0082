// The AVX2 kernel: a block is 32 bytes in a YMM register.  This file alone
// is compiled for AVX2, BMI1, BMI2, LZCNT and POPCNT (its quendle_kernel()
// in CMakeLists.txt), and it runs only where the processor has them.  Its object
// must share no code with the others, which an optimized build gives (the
// test kernel_symbols checks it): all it defines is in unnamed namespaces
// but its steps, and what it takes of the library is inlined.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/x86_64_dense.h"

namespace quendle {
namespace {

// The classes of a byte in a span, as bits, which two lookups find, by
// its low and by its high four bits, and an AND of the two.  Each class is
// one bit and a rectangle, the bytes with one of its high halves and one
// of its low halves (bit h of `highs` for the high half h): a CR, the
// other control bytes (two classes), and the other specials but the bytes from 128
// up, whose own top bit marks them, and which look up no class by their
// low half.
struct SpanClass {
  unsigned char bit;
  std::uint16_t highs;
  std::uint16_t lows;
};
inline constexpr unsigned char SPAN_CR_CLASS = 0x01;
inline constexpr unsigned char SPAN_OTHER_CONTROL_CLASSES = 0x06;
inline constexpr SpanClass SPAN_CLASSES[] = {
    {SPAN_CR_CLASS, 1 << 0, 1 << '\r'},
    {0x02, 1 << 0, 0xFFFF & ~(1 << '\t' | 1 << '\n' | 1 << '\r')},  // other control bytes below 16
    {0x04, 1 << 1, 0xFFFF},                                         // from 16 to 31
    {0x08, 1 << 0, 1 << '\t' | 1 << '\n'},
    {0x10, 1 << ('(' >> 4), 1 << ('(' & 15) | 1 << (')' & 15)},
    {0x20, 1 << ('\\' >> 4), 1 << ('\\' & 15)},
    {0x40, 1 << (0x7F >> 4), 1 << (0x7F & 15)},
};
// Added to the classes, any class but the CR's reaches the top bit.
inline constexpr unsigned char SPAN_SPECIAL_CARRY = 0x7E;
// By each half, the classes whose rectangle takes it.
constexpr std::array<unsigned char, 16> span_halves(bool high) {
  std::array<unsigned char, 16> table{};
  for (const SpanClass& c : SPAN_CLASSES) {
    for (int half = 0; half < 16; ++half) {
      if ((((high ? c.highs : c.lows) >> half) & 1) != 0) table[half] |= c.bit;
    }
  }
  return table;
}
inline constexpr std::array<unsigned char, 16> SPAN_LOW_HALVES = span_halves(false);
inline constexpr std::array<unsigned char, 16> SPAN_HIGH_HALVES = span_halves(true);
// Whether the classes of every byte below 128 tell what the span needs of
// it: a special (but a CR), another control byte (but a CR, which is one only
// where no LF follows), a CR.
constexpr bool span_classes_hold() {
  for (unsigned byte = 0; byte < 128; ++byte) {
    const unsigned classes = SPAN_LOW_HALVES[byte & 15] & SPAN_HIGH_HALVES[byte >> 4];
    const bool control = byte < 32 && byte != '\n' && byte != '\t' && byte != '\r';
    if ((classes + SPAN_SPECIAL_CARRY >= 128) != (!is_plain(byte) && byte != '\r') ||
        ((classes & SPAN_OTHER_CONTROL_CLASSES) != 0) != control ||
        ((classes & SPAN_CR_CLASS) != 0) != (byte == '\r')) {
      return false;
    }
  }
  return true;
}
static_assert(span_classes_hold(), "the classes must agree with the byte rules");

struct Avx2Kernel : X86PairTexts<Avx2Kernel> {
  static constexpr KernelParts PARTS = {.pair_texts = true,
                                        .span_specials_one_by_one = false,
                                        .population_count = true,
                                        .own_span_classifier = true};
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
  static int count(std::uint64_t bits) { return static_cast<int>(count_wide(bits)); }
  // POPCNT with no clearing of the destination ahead of it, against a
  // false dependence on it that some processors have, and as wide as a
  // span's counts: the clearings and widenings took two registers of the
  // span's first pass, which then kept one on the stack.
  static std::int64_t count_wide(std::uint64_t bits) {
    std::int64_t set;
    asm("popcnt %1, %0" : "=r"(set) : "r"(bits) : "cc");
    return set;
  }
  // A span's chunk classified by SPAN_CLASSES: the tests by lanes, one
  // compare and more for each class, took 20 instructions a chunk more.
  static Lanes broadcast(const std::array<unsigned char, 16>& half) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(half.data())));
  }
  static SpanChunk classify_span_chunk(const unsigned char* from) {
    SpanChunk k{};
    std::uint64_t special = 0;
    // The classes of every byte, but the CR's where an LF follows.
    __m256i others = _mm256_setzero_si256();
    __m256i tabs = no_counts();
    for (int at = 0; at < CHUNK; at += WIDTH) {
      const __m256i block = load(from + at);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(block, 4), splat(0x0F));
      // A byte from 128 up looks up 0 by its low half.
      const __m256i here = _mm256_and_si256(_mm256_shuffle_epi8(broadcast(SPAN_LOW_HALVES), block),
                                            _mm256_shuffle_epi8(broadcast(SPAN_HIGH_HALVES), high));
      special |= bits(_mm256_or_si256(_mm256_adds_epu8(here, splat(SPAN_SPECIAL_CARRY)), block))
                 << at;
      k.line_feed |= bits(equal(block, '\n')) << at;
      const __m256i joins =
          _mm256_and_si256(equal(load(from + at + 1), '\n'), splat(SPAN_CR_CLASS));
      others = _mm256_or_si256(others, _mm256_andnot_si256(joins, here));
      tabs = tally(tabs, equal(block, '\t'));
    }
    k.special = special;
    k.specials = count_wide(special);
    k.line_feeds = count_wide(k.line_feed);
    k.tabs = sum(tabs);
    k.other_control =
        _mm256_testz_si256(others, splat(SPAN_OTHER_CONTROL_CLASSES | SPAN_CR_CLASS)) == 0;
    return k;
  }
};

}  // namespace

extern const KernelSteps AVX2_STEPS = steps_of<Avx2Kernel>();

}  // namespace quendle
