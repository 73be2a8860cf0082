// The pair texts of the AVX2 and SSE2 kernels: a dense chunk written two
// codes at a time, each pair in one store of its text from a table, so that
// a chunk takes half the stores, loads and steps of the chain of lengths
// that put_codes() takes.
#ifndef QUENDLE_CONVERTER_X86_64_DENSE_H
#define QUENDLE_CONVERTER_X86_64_DENSE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/chunk_step.h"
#include "converter/codes.h"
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
// pair is looked up by its index, twice the first id plus 256 times the
// second: its text is at halves `index` and `index + 1`, its length at
// `length[index]`.  256 KiB of texts and 32 KiB of lengths, of which a text
// touches the pages of the pairs it holds.
inline constexpr std::size_t PAIR_INDICES = std::size_t{2} * TEXT_IDS * TEXT_IDS;

struct PairTexts {
  std::array<std::uint64_t, PAIR_INDICES> half;
  std::array<unsigned char, PAIR_INDICES> length;
};

inline constexpr PairTexts PAIR_TEXTS = [] {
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
  // Past its length a text's bytes are 0, so the second text goes in by
  // shifts and ors: up to 8 bytes into the first half, the rest into the
  // second.
  for (std::size_t second = 0; second < TEXT_IDS; ++second) {
    for (std::size_t first = 0; first < TEXT_IDS; ++first) {
      const std::size_t index = 2 * first + 2 * std::size_t{TEXT_IDS} * second;
      const unsigned shift = 8 * length[first];
      table.half[index] = text[first] | (shift < 64 ? text[second] << shift : 0);
      table.half[index + 1] = shift == 0 ? 0 : text[second] >> (64 - shift);
      table.length[index] = static_cast<unsigned char>(length[first] + length[second]);
    }
  }
  return table;
}();

// The indices of a chunk's pairs, in memory: a dense chunk's tabs go into
// the indices of their pairs, each by one add of an index's own size,
// whose store the load of the index then takes whole.  Written into the
// codes instead, a byte each, they kept the vector load of the codes
// behind them waiting.
struct PairIndices {
  alignas(32) std::array<std::uint16_t, CHUNK / 2> index;
};

namespace {  // see rules.h

// The pair texts of a kernel whose blocks are vectors of K::WIDTH bytes.
template <class K>
struct X86PairTexts {
  using PairIndices = quendle::PairIndices;
  // The indices of a dense chunk's pairs from its codes (SPACES_CODE +
  // NARROW_TEXT at most), a block of them at a time: each code's text id
  // (text_id()) in a byte, and each 16-bit lane, first + 256 * second,
  // given the first once more.
  [[gnu::always_inline]] static void pair_indices_of(const unsigned char* codes,
                                                     PairIndices& pairs) {
    typedef unsigned char Bytes __attribute__((vector_size(K::WIDTH)));
    typedef std::uint16_t Words __attribute__((vector_size(K::WIDTH)));
    for (int at = 0; at < CHUNK; at += K::WIDTH) {
      Bytes code;
      std::memcpy(&code, codes + at, sizeof code);
      constexpr unsigned char one = 1;
      constexpr unsigned char narrow = NARROW_TEXT;
      constexpr unsigned char low7 = 0x7F;
      const Bytes control_1_to_8 = (Bytes)(code - one < narrow);
      const Bytes id = (code & low7) & ~control_1_to_8;
      Words index;
      std::memcpy(&index, &id, sizeof index);
      index += index & std::uint16_t{low7};
      std::memcpy(&pairs.index[at / 2], &index, sizeof index);
    }
  }
  // A tab of 1 + `more` spaces at byte `at` of the chunk, in its pair's
  // index in place of the tab's own code: its id counts twice as the first
  // of its pair and 256 times as the second.  The weight is looked up by
  // the place itself, not by its lowest bit.
  [[gnu::always_inline]] static void put_tab_in_pair(PairIndices& pairs, std::uint64_t at,
                                                     std::uint64_t more) {
    static constexpr std::array<std::uint16_t, CHUNK> WEIGHT = [] {
      std::array<std::uint16_t, CHUNK> weight{};
      for (std::size_t place = 0; place < CHUNK; ++place) weight[place] = (place & 1) ? 256 : 2;
      return weight;
    }();
    static_assert([] {
      for (unsigned spaces = 1; spaces <= NARROW_TEXT; ++spaces) {
        if (text_id(SPACES_CODE + spaces) != spaces) return false;
      }
      return true;
    }());
    const auto change = static_cast<std::uint16_t>((1 + more - text_id('\t')) * WEIGHT[at]);
    pairs.index[at >> 1] = static_cast<std::uint16_t>(pairs.index[at >> 1] + change);
  }
  // Writes the texts of a chunk's pairs from their indices.  The places of
  // the texts depend on the lengths before them, and their indices on
  // nothing but the loads of `pairs`.
  [[gnu::always_inline]] static unsigned char* put_pairs(const PairIndices& pairs,
                                                         unsigned char* to) {
    std::uint64_t written = 0;
#pragma GCC unroll 32
    for (int pair = 0; pair < CHUNK / 2; ++pair) {
      const std::size_t index = pairs.index[pair];
      std::memcpy(to + written, &PAIR_TEXTS.half[index], 16);
      written += PAIR_TEXTS.length[index];
    }
    return to + written;
  }
  // put_codes() by pairs.  Not inlined into the loop, where it made
  // ordinary text slower; a run of dense chunks writes its pairs inline.
  [[gnu::noinline]] static unsigned char* put_codes(const unsigned char* codes, std::int64_t count,
                                                    unsigned char* to) {
    if (count < CHUNK) return quendle::put_codes(codes, count, to);
    PairIndices pairs;
    K::pair_indices_of(codes, pairs);
    return put_pairs(pairs, to);
  }
};

}  // namespace
}  // namespace quendle

#endif
