// The NEON kernel: a block is a whole chunk, 64 bytes in four 128-bit
// registers, for every aarch64 processor (Advanced SIMD is part of the
// architecture's base, so it needs nothing).  Its compares give lanes of
// all ones, as the steps want them; each primitive is one instruction on
// each of the four registers, and a mask becomes the chunk's bits at once.
//
//   load, store: one LD1 or ST1 of four registers
//   equal, control, code, select, both, either, but_not: CMEQ, CMHI, UMIN,
//     BSL, AND, ORR, BIC on each register
//   plain: 32 to 126 by one subtraction and one unsigned compare, less
//     "(" and ")" (equal but in the lowest bit) and "\"
//   bits: each lane kept as its own bit of a byte (AND with 1, 2, ... 128),
//     then three pairwise additions of the four registers to one 64-bit
//     word: one reduction for the chunk, not four of 16 bits
//   any: the four registers ORed, then the largest lane (UMAXV)
//   tally, sum: a lane of all ones is -1, so a count is a subtraction in
//     each lane, and the sum one UADDLV of them all
//   count: CNT and ADDV, a population count of four instructions with the
//     moves, not one: a span's chunk counts its specials and LFs in lanes,
//     which took as many instructions a chunk or up to 4 fewer
//
// The block width is chosen by instructions executed per chunk on the
// bench texts (bench/count_instructions.py, docs/performance.md): a block
// of 16 bytes took 11 to 31% more than the whole chunk.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "converter/kernel.h"
#include "converter/loop.h"

namespace quendle {
namespace {

struct NeonKernel {
  static constexpr int WIDTH = CHUNK;
  static constexpr KernelParts PARTS = {.pair_texts = false,
                                        .span_specials_one_by_one = false,
                                        .population_count = false,
                                        .own_span_classifier = false};
  using Lanes = uint8x16x4_t;
  using Mask = uint8x16x4_t;  // a lane of all ones where a test holds
  using Counts = uint8x16_t;  // a byte a lane, each lane counting down from 0

  // `op` on each of the four registers of `a` (and of `b`).
  template <class Op>
  [[gnu::always_inline]] static uint8x16x4_t each(uint8x16x4_t a, Op op) {
    return {{op(a.val[0]), op(a.val[1]), op(a.val[2]), op(a.val[3])}};
  }
  template <class Op>
  [[gnu::always_inline]] static uint8x16x4_t each(uint8x16x4_t a, uint8x16x4_t b, Op op) {
    return {{op(a.val[0], b.val[0]), op(a.val[1], b.val[1]), op(a.val[2], b.val[2]),
             op(a.val[3], b.val[3])}};
  }

  static Lanes splat(unsigned char c) {
    const uint8x16_t lanes = vdupq_n_u8(c);
    return {{lanes, lanes, lanes, lanes}};
  }
  static Mask none() { return splat(0); }
  static Lanes load(const unsigned char* from) { return vld1q_u8_x4(from); }
  static void store(unsigned char* to, Lanes lanes) { vst1q_u8_x4(to, lanes); }
  static Mask equal(Lanes block, unsigned char c) {
    const uint8x16_t byte = vdupq_n_u8(c);
    return each(block, [byte](uint8x16_t b) { return vceqq_u8(b, byte); });
  }
  // Less 32, with wrap, the bytes 32 to 126 are the only ones below 95.
  static Mask plain(Lanes block) {
    return each(block, [](uint8x16_t b) {
      const uint8x16_t printable = vcltq_u8(vsubq_u8(b, vdupq_n_u8(32)), vdupq_n_u8(95));
      const uint8x16_t escaped = vorrq_u8(vceqq_u8(vandq_u8(b, vdupq_n_u8(0xFE)), vdupq_n_u8('(')),
                                          vceqq_u8(b, vdupq_n_u8('\\')));
      return vbicq_u8(printable, escaped);
    });
  }
  static Mask control(Lanes block) {
    return each(block, [](uint8x16_t b) { return vcltq_u8(b, vdupq_n_u8(32)); });
  }
  static Lanes code(Lanes block) {
    return each(block, [](uint8x16_t b) { return vminq_u8(b, vdupq_n_u8(QUESTION_CODE)); });
  }
  static Lanes select(Mask where, Lanes a, Lanes b) {
    return {{vbslq_u8(where.val[0], a.val[0], b.val[0]), vbslq_u8(where.val[1], a.val[1], b.val[1]),
             vbslq_u8(where.val[2], a.val[2], b.val[2]),
             vbslq_u8(where.val[3], a.val[3], b.val[3])}};
  }
  static Mask both(Mask a, Mask b) { return each(a, b, vandq_u8); }
  static Mask either(Mask a, Mask b) { return each(a, b, vorrq_u8); }
  static Mask but_not(Mask a, Mask b) { return each(a, b, vbicq_u8); }
  static bool any(Mask mask) {
    const uint8x16_t all =
        vorrq_u8(vorrq_u8(mask.val[0], mask.val[1]), vorrq_u8(mask.val[2], mask.val[3]));
    return vmaxvq_u8(all) != 0;
  }
  // Lane i keeps bit i % 8 of its byte; each pairwise addition then joins
  // neighbours, whose bits differ, so the sums are ORs: after three, byte
  // j holds the bits of lanes 8j to 8j + 7, in order.
  static std::uint64_t bits(Mask mask) {
    static constexpr std::uint8_t WEIGHTS[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weights = vld1q_u8(WEIGHTS);
    const Mask weighted = each(mask, [weights](uint8x16_t m) { return vandq_u8(m, weights); });
    const uint8x16_t pairs = vpaddq_u8(vpaddq_u8(weighted.val[0], weighted.val[1]),
                                       vpaddq_u8(weighted.val[2], weighted.val[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pairs, pairs)), 0);
  }
  static Counts no_counts() { return vdupq_n_u8(0); }
  static Counts tally(Counts counts, Mask mask) {
    return vsubq_u8(vsubq_u8(counts, vaddq_u8(mask.val[0], mask.val[1])),
                    vaddq_u8(mask.val[2], mask.val[3]));
  }
  static int sum(Counts counts) { return vaddlvq_u8(counts); }
  static int count(std::uint64_t bits) { return std::popcount(bits); }
};

}  // namespace

extern const KernelSteps NEON_STEPS = steps_of<NeonKernel>();

}  // namespace quendle
