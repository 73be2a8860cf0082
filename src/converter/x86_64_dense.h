// A dense chunk's texts for the AVX2 and SSE2 kernels (their K::put_codes and
// their pair keys): two codes at a time, in one store of the text of the
// pair from a table, so that a chunk takes half the stores, loads and steps
// of the chain of lengths that put_codes() in chunk_step.h takes.  The
// method and its figures are in loop.h.
#ifndef QUENDLE_CONVERTER_X86_64_DENSE_H
#define QUENDLE_CONVERTER_X86_64_DENSE_H

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/chunk_step.h"
#include "converter/kernel.h"

namespace quendle {

// A pair's codes become two text ids below 128, so that the pair indexes
// one table: the code itself, but for the tabs' spaces, which take the ids
// of the control bytes 1 to 8, and those bytes, which print as "?" as the
// byte 0 does, and so take its id, as QUESTION_CODE does.
inline constexpr unsigned TEXT_IDS = 128;

constexpr unsigned text_id(unsigned code) {
  if (code >= 1 && code <= NARROW_TEXT) return 0;
  return code >= SPACES_CODE ? code - SPACES_CODE : code;
}

// The text of each pair of ids, the first id's text and then the second's,
// as two 8-byte halves, the first byte lowest, as x86-64 stores them.  A
// pair is looked up by its key, twice the first id plus 256 times the
// second: its text is at halves `key` and `key + 1`, its length at
// `length[key]`.  256 KiB of texts and 32 KiB of lengths, of which a text
// touches the pages of the pairs it holds.
inline constexpr std::size_t PAIR_KEYS = std::size_t{2} * TEXT_IDS * TEXT_IDS;

struct PairTexts {
  std::array<std::uint64_t, PAIR_KEYS> half;
  std::array<unsigned char, PAIR_KEYS> length;
};

constexpr PairTexts pair_texts() {
  PairTexts table{};
  std::array<std::uint64_t, TEXT_IDS> text{};
  std::array<unsigned, TEXT_IDS> length{};
  for (unsigned code = 0; code <= SPACES_CODE + NARROW_TEXT; ++code) {
    if (code >= 1 && code <= NARROW_TEXT) continue;  // their id is the spaces'
    const unsigned id = text_id(code);
    length[id] = CODES[code].length;
    for (std::size_t i = 0; i < length[id]; ++i) {
      text[id] |= std::uint64_t{CODES[code].text[i]} << (8 * i);
    }
  }
  // The bytes of a text past its length are 0 here, so the second text goes in
  // by shifts and ors: up to 8 bytes into the first half, the rest into
  // the second.
  for (std::size_t second = 0; second < TEXT_IDS; ++second) {
    for (std::size_t first = 0; first < TEXT_IDS; ++first) {
      const std::size_t key = 2 * first + 2 * std::size_t{TEXT_IDS} * second;
      const unsigned shift = 8 * length[first];
      table.half[key] = text[first] | (shift < 64 ? text[second] << shift : 0);
      table.half[key + 1] = shift == 0 ? 0 : text[second] >> (64 - shift);
      table.length[key] = static_cast<unsigned char>(length[first] + length[second]);
    }
  }
  return table;
}

inline constexpr PairTexts PAIR_TEXTS = pair_texts();

// The keys of a chunk's pairs, in memory: a dense chunk's tabs go into the
// keys of their pairs, each by one add of a key's own size, whose store the
// load of the key then takes whole.  Written into the codes instead, a
// byte each, they kept the vector load of the codes behind them waiting
// until they had reached the cache (loop.h, 32).  One key more, `spare`'s,
// for the tab steps past the last tab (dense_step.h, take_dense_tabs).
struct PairKeys {
  static constexpr std::size_t spare = CHUNK / 2;
  alignas(32) std::array<std::uint16_t, spare + 1> key;
};

namespace {  // see rules.h

// The key of each pair of a block's codes (PairTexts), in 16-bit lanes,
// from the codes of a dense chunk (SPACES_CODE + NARROW_TEXT at most).
[[gnu::always_inline]] inline __m128i pair_keys(__m128i codes) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i less = _mm_sub_epi8(codes, one);
  const __m128i control_1_to_8 =
      _mm_cmpeq_epi8(_mm_min_epu8(less, _mm_set1_epi8(NARROW_TEXT - 1)), less);
  const __m128i id = _mm_andnot_si128(control_1_to_8, _mm_and_si128(codes, _mm_set1_epi8(0x7F)));
  // A lane holds first + 256 * second: add the first once more.
  return _mm_add_epi16(id, _mm_and_si128(id, _mm_set1_epi16(0x7F)));
}

// A tab of 1 + `more` spaces at byte `at` of the chunk, in its pair's key
// in place of the tab's own code: its id counts twice as the first of its
// pair and 256 times as the second.  The weight is looked up by the place
// itself, spare included, not by its lowest bit: 476 instructions a chunk
// of hostile text with AVX2, not 491 (loop.h, 32).
[[gnu::always_inline]] inline void put_tab_key(PairKeys& keys, std::uint64_t at,
                                               std::uint64_t more) {
  static constexpr std::array<std::uint16_t, CHUNK + 1> WEIGHT = [] {
    std::array<std::uint16_t, CHUNK + 1> weight{};
    for (std::size_t at = 0; at <= CHUNK; ++at) weight[at] = (at & 1) != 0 ? 256 : 2;
    return weight;
  }();
  const auto change = static_cast<std::uint16_t>((1 + more - '\t') * WEIGHT[at]);
  keys.key[at >> 1] = static_cast<std::uint16_t>(keys.key[at >> 1] + change);
}

// Writes the texts of a chunk's pairs from their keys, each at `written`
// bytes on from `to`.  The places of the texts depend on the lengths
// before them, and their keys on nothing but the loads of `keys`.
[[gnu::always_inline]] inline unsigned char* put_pair_keys(const PairKeys& keys,
                                                           unsigned char* to) {
  std::uint64_t written = 0;
#pragma GCC unroll 32
  for (int pair = 0; pair < CHUNK / 2; ++pair) {
    const std::size_t key = keys.key[pair];
    std::memcpy(to + written, &PAIR_TEXTS.half[key], 16);
    written += PAIR_TEXTS.length[key];
  }
  return to + written;
}

// What the AVX2 and SSE2 kernels share of writing a dense chunk from the
// keys of its pairs (dense_step.h, take_dense_chunk); each works out the
// keys from the codes itself (K::keys_of).
struct X86PairKeys {
  using Keys = PairKeys;
  [[gnu::always_inline]] static void put_tab_key(Keys& keys, std::uint64_t at, std::uint64_t more) {
    quendle::put_tab_key(keys, at, more);
  }
  [[gnu::always_inline]] static unsigned char* put_keys(const Keys& keys, unsigned char* to) {
    return put_pair_keys(keys, to);
  }
};

}  // namespace
}  // namespace quendle

#endif
