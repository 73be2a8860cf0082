// The SWAR kernel: a block is 8 bytes in one 64-bit word, and a lane is
// the high bit of its byte, set where a test holds.  It needs nothing of
// the processor but 64-bit words, so it is the kernel of every processor
// without one of its own; on x86-64 it stands after SSE2, so that its
// tests run there too.
//
// Each test is exact, with no carry from one byte into the next: the low
// seven bits of a byte plus at most 0x7F stay inside it, and the high bit
// is taken apart.  A word is loaded with its first byte lowest on every
// host, so the masks read in memory order on big-endian ones too.
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "converter/bits.h"
#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/rules.h"

namespace quendle {
namespace {

constexpr std::uint64_t ONES = 0x0101010101010101u;
constexpr std::uint64_t HIGH = 0x8080808080808080u;
constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;

struct SwarKernel {
  static constexpr int WIDTH = 8;
  // A span's chunk tests its lanes for plain bytes alone (span_step.h).
  static constexpr KernelParts PARTS = {.pair_texts = false,
                                        .span_specials_one_by_one = true,
                                        .population_count = false,
                                        .own_span_classifier = false};
  using Lanes = std::uint64_t;
  using Mask = std::uint64_t;    // the high bit of a byte where a test holds
  using Counts = std::uint64_t;  // a byte a lane

  static Lanes splat(unsigned char c) { return ONES * c; }
  static Mask none() { return 0; }
  static Lanes load(const unsigned char* from) {
    Lanes word;
    std::memcpy(&word, from, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  static void store(unsigned char* to, Lanes word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(to, &word, 8);
  }
  // The high bit of each byte equal to `c`, which is below 128 as every
  // byte the rules test for is.  Where the byte's high bit is clear, its low
  // seven bits differ from c's where their exclusive or is not zero, and
  // then adding 0x7F reaches the high bit.  The compiler shares `block &
  // LOW7` and `~block & HIGH` among the tests of one block.
  static Mask equal(Lanes block, unsigned char c) {
    assert(c < 0x80);
    return ~(((block & LOW7) ^ splat(c)) + LOW7) & ~block & HIGH;
  }
  // The high bit of each byte below 32: its high bit clear, and its low
  // seven bits plus 0x60 below 0x80.
  static Mask control(Lanes block) { return ~((block & LOW7) + splat(0x60)) & ~block & HIGH; }
  // 32 to 126, but "(", ")" and "\": its high bit clear, its low seven
  // bits plus 0x60 at 0x80 or more (32 and up), plus 1 below 0x80 (not
  // DEL), and differing from "(" but in the lowest bit, and from "\", so
  // that adding 0x7F to each difference reaches the high bit.
  static Mask plain(Lanes block) {
    const Lanes low = block & LOW7;
    const Lanes printable = (low + splat(0x60)) & ~((low + ONES) | block);
    const Lanes not_parenthesis = ((low & ~ONES) ^ splat('(')) + LOW7;
    const Lanes not_backslash = (low ^ splat('\\')) + LOW7;
    return printable & not_parenthesis & not_backslash & HIGH;
  }
  // Every byte from 128 up becomes QUESTION_CODE, 128: its high bit alone.
  static Lanes code(Lanes block) { return block & ~(whole(block & HIGH) & LOW7); }
  // The lanes spread to whole bytes of ones.
  static Lanes whole(Mask mask) { return (mask >> 7) * 0xFF; }
  static Lanes select(Mask where, Lanes a, Lanes b) {
    const Lanes bytes = whole(where);
    return (a & bytes) | (b & ~bytes);
  }
  static Mask both(Mask a, Mask b) { return a & b; }
  static Mask either(Mask a, Mask b) { return a | b; }
  static Mask but_not(Mask a, Mask b) { return a & ~b; }
  static bool any(Mask mask) { return mask != 0; }
  // The eight high bits gathered into the lowest byte, in lane order: the
  // multiplier moves lane i's bit to bit 56 + i, and no two products meet.
  static std::uint64_t bits(Mask mask) { return ((mask >> 7) * 0x0102040810204080u) >> 56; }
  static Counts no_counts() { return 0; }
  static Counts tally(Counts counts, Mask mask) { return counts + (mask >> 7); }
  static int sum(Counts counts) { return static_cast<int>((counts * ONES) >> 56); }
  static int count(std::uint64_t bits) { return count_bits_by_halves(bits); }
};

}  // namespace

extern const KernelSteps SWAR_STEPS = steps_of<SwarKernel>();

}  // namespace quendle
