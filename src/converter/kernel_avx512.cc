// The AVX-512 kernel: a block is a whole chunk, 64 bytes in a ZMM register,
// and a test's mask is a mask register, one bit a byte, as its compares
// give it; a dense chunk's texts are put together in registers.  This file
// alone is compiled for AVX-512F, AVX-512BW, AVX-512VBMI, AVX-512VBMI2,
// BMI1, BMI2, LZCNT and POPCNT (its quendle_kernel() in CMakeLists.txt), and
// it runs only where the processor has them.  Its object must share no code
// with the others, as the AVX2 kernel's (kernel_avx2.cc).
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/x86_64_moves.h"

namespace quendle {
namespace {

// The tables of put_codes() below: byte `j` of every code's text, and its
// length, for the codes from 0 to 191 (a dense chunk's codes stop at
// SPACES_CODE + NARROW_TEXT).
struct ByteTables {
  alignas(64) unsigned char text[NARROW_TEXT][192];
  alignas(64) unsigned char length[192];
};

constexpr ByteTables byte_tables() {
  ByteTables tables{};
  for (unsigned code = 0; code < 192; ++code) {
    for (std::size_t j = 0; j < NARROW_TEXT; ++j) tables.text[j][code] = NARROW_CODES.text[code][j];
    tables.length[code] = NARROW_CODES.length[code];
  }
  return tables;
}

constexpr ByteTables BYTE_TABLES = byte_tables();
static_assert(SPACES_CODE + NARROW_TEXT < 192 && QUESTION_CODE < 192);

// Index vectors: `pair` interleaves the elements of two registers, the
// first half of each (or the second, from `half`), one element of each in
// turn; `spread` repeats byte i of a register eight times, for i from 0.
struct Indices {
  alignas(64) unsigned char pair_bytes[2][64];
  alignas(64) std::uint16_t pair_words[2][32];
  alignas(64) std::uint32_t pair_doubles[2][16];
  alignas(64) unsigned char spread[64];
  alignas(64) unsigned char byte_in_slot[64];
};

constexpr Indices indices() {
  Indices x{};
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned i = 0; i < 64; ++i) x.pair_bytes[half][i] = (i % 2) * 64 + half * 32 + i / 2;
    for (unsigned i = 0; i < 32; ++i) x.pair_words[half][i] = (i % 2) * 32 + half * 16 + i / 2;
    for (unsigned i = 0; i < 16; ++i) x.pair_doubles[half][i] = (i % 2) * 16 + half * 8 + i / 2;
  }
  for (unsigned i = 0; i < 64; ++i) {
    x.spread[i] = static_cast<unsigned char>(i / 8);
    x.byte_in_slot[i] = static_cast<unsigned char>(i % 8);
  }
  return x;
}

constexpr Indices INDICES = indices();

// What a span's chunk needs of each byte below 128, as bits, which one
// lookup in a table of 128 bytes finds (classify_span_chunk()).
inline constexpr unsigned char SPAN_CR_BIT = 1;
inline constexpr unsigned char SPAN_STOPPER_BIT = 2;  // below 32 but LF, tab and CR
inline constexpr unsigned char SPAN_SPECIAL_BIT = 4;  // not plain, and not a CR

struct SpanClasses {
  alignas(64) unsigned char of[128];
};

constexpr SpanClasses span_classes() {
  SpanClasses table{};
  for (unsigned byte = 0; byte < 128; ++byte) {
    unsigned char& bits = table.of[byte];
    if (byte == '\r') {
      bits = SPAN_CR_BIT;
    } else {
      if (byte < 32 && byte != '\t' && byte != '\n') bits |= SPAN_STOPPER_BIT;
      if (!is_plain(byte)) bits |= SPAN_SPECIAL_BIT;
    }
  }
  return table;
}

inline constexpr SpanClasses SPAN_CLASSES = span_classes();

struct Avx512Kernel : X86Moves {
  static constexpr int WIDTH = 64;
  using Lanes = __m512i;
  using Mask = __mmask64;  // bit i for byte i: a block's mask is its bits
  using Counts = int;

  static Lanes splat(unsigned char c) { return _mm512_set1_epi8(static_cast<char>(c)); }
  static Mask none() { return 0; }
  static Lanes load(const unsigned char* from) { return _mm512_loadu_si512(from); }
  static void store(unsigned char* to, Lanes lanes) { _mm512_storeu_si512(to, lanes); }
  static Mask equal(Lanes block, unsigned char c) {
    return _mm512_cmpeq_epi8_mask(block, splat(c));
  }
  // 32 to 126, less "(", ")" (which differ in the lowest bit alone) and
  // "\": each compare after the first looks only where the last one held.
  static Mask plain(Lanes block) {
    const Mask printable = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(block, splat(32)), splat(95));
    const Mask no_parenthesis =
        _mm512_mask_cmpneq_epi8_mask(printable, _mm512_and_si512(block, splat(0xFE)), splat('('));
    return _mm512_mask_cmpneq_epi8_mask(no_parenthesis, block, splat('\\'));
  }
  static Mask control(Lanes block) { return _mm512_cmplt_epu8_mask(block, splat(32)); }
  static Lanes code(Lanes block) { return _mm512_min_epu8(block, splat(QUESTION_CODE)); }
  static Lanes select(Mask where, Lanes a, Lanes b) { return _mm512_mask_blend_epi8(where, b, a); }
  // A chunk's bits are its block's mask: a dense chunk's tabs go by planes
  // (dense_step.h, put_tab_codes_by_planes).
  static Mask mask_of_bits(std::uint64_t bits, int at) { return bits >> at; }
  static Mask both(Mask a, Mask b) { return a & b; }
  static Mask either(Mask a, Mask b) { return a | b; }
  static Mask but_not(Mask a, Mask b) { return a & ~b; }
  static bool any(Mask mask) { return mask != 0; }
  static std::uint64_t bits(Mask mask) { return mask; }
  static Counts no_counts() { return 0; }
  static Counts tally(Counts counts, Mask mask) { return counts + std::popcount(mask); }
  static int sum(Counts counts) { return counts; }
  static int count(std::uint64_t bits) { return std::popcount(bits); }  // one instruction here

  static __m512i at(const void* from) { return _mm512_load_si512(from); }
  // A span's chunk classified by one lookup of each byte below 128
  // (SPAN_CLASSES), and its top bit for the others, which are specials:
  // with the generic step's tests ordinary text took 1.01 to 1.06 of the
  // AVX2 kernel's time, whose own classification takes two lookups a
  // block; with this one, 0.91.
  static SpanChunk classify_span_chunk(const unsigned char* from) {
    const __m512i block = load(from);
    const __mmask64 from_128 = _mm512_movepi8_mask(block);
    const __m512i classes = _mm512_maskz_permutex2var_epi8(~from_128, at(SPAN_CLASSES.of), block,
                                                           at(SPAN_CLASSES.of + 64));
    const __mmask64 carriage_return = _mm512_test_epi8_mask(classes, splat(SPAN_CR_BIT));
    const __mmask64 line_feed_behind = equal(load(from + 1), '\n');
    SpanChunk k{};
    k.special = _mm512_test_epi8_mask(classes, splat(SPAN_SPECIAL_BIT)) | from_128;
    k.line_feed = equal(block, '\n');
    k.specials = count(k.special);
    k.line_feeds = count(k.line_feed);
    k.tabs = count(equal(block, '\t'));
    k.stopper = (_mm512_test_epi8_mask(classes, splat(SPAN_STOPPER_BIT)) |
                 (carriage_return & ~line_feed_behind)) != 0;
    return k;
  }
  // A table of 192 bytes looked up for each byte of `codes`.
  static __m512i look_up(const unsigned char* table, __m512i codes) {
    const __m512i low = _mm512_permutex2var_epi8(at(table), codes, at(table + 64));
    const __m512i high = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, codes, at(table + 128));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(codes), low, high);
  }
  // put_codes() of chunk_step.h for a whole chunk at once, with no store
  // waiting for the length of the text before it: each byte of the texts
  // looked up for all 64 codes, the bytes gathered into an 8-byte slot for
  // each code, and each register of eight slots stored with the bytes past
  // each text's length squeezed out.  Hostile text 0.744 of the AVX2
  // kernel's time, against 1.027 with the generic put_codes().
  static unsigned char* put_codes(const unsigned char* codes, std::int64_t count,
                                  unsigned char* to) {
    const __m512i chunk = _mm512_loadu_si512(codes);
    __m512i text[NARROW_TEXT];
    for (std::size_t j = 0; j < NARROW_TEXT; ++j) text[j] = look_up(BYTE_TABLES.text[j], chunk);
    const __m512i length = look_up(BYTE_TABLES.length, chunk);
    // Pairs of bytes, then of those, then of those: 2, 4, 8 bytes a code.
    __m512i pairs[4][2];
    for (std::size_t p = 0; p < 4; ++p) {
      for (std::size_t half = 0; half < 2; ++half) {
        pairs[p][half] =
            _mm512_permutex2var_epi8(text[2 * p], at(INDICES.pair_bytes[half]), text[2 * p + 1]);
      }
    }
    __m512i quads[2][4];
    for (std::size_t q = 0; q < 2; ++q) {
      for (std::size_t part = 0; part < 4; ++part) {
        quads[q][part] = _mm512_permutex2var_epi16(
            pairs[2 * q][part / 2], at(INDICES.pair_words[part % 2]), pairs[2 * q + 1][part / 2]);
      }
    }
    std::int64_t done = 0;
    for (int group = 0; group < 8 && done + 8 <= count; ++group, done += 8) {
      const __m512i slots = _mm512_permutex2var_epi32(
          quads[0][group / 2], at(INDICES.pair_doubles[group % 2]), quads[1][group / 2]);
      const __m512i spread = _mm512_maskz_permutexvar_epi8(
          ~__mmask64{0},
          _mm512_add_epi8(at(INDICES.spread), _mm512_set1_epi8(static_cast<char>(8 * group))),
          length);
      const __mmask64 kept = _mm512_cmplt_epu8_mask(at(INDICES.byte_in_slot), spread);
      _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, slots));
      to += std::popcount(kept);
    }
    for (; done < count; ++done) {
      std::memcpy(to, NARROW_CODES.text[codes[done]].data(), NARROW_TEXT);
      to += NARROW_CODES.length[codes[done]];
    }
    return to;
  }
};

}  // namespace

extern const KernelSteps AVX512_STEPS = steps_of<Avx512Kernel>();

}  // namespace quendle
