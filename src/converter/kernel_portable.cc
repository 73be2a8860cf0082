// The portable kernel: a block is one byte, and a lane is 0xFF where a
// test holds.  It builds for any processor, and is the simplest
// instantiation of the generic steps.
#include <algorithm>
#include <cstdint>

#include "converter/bits.h"
#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/rules.h"

namespace quendle {
namespace {

struct PortableKernel : PlainMoves {
  static constexpr int WIDTH = 1;
  // As the SWAR kernel's.
  static constexpr KernelParts PARTS = {.pair_texts = false, .span_specials_one_by_one = true};
  using Lanes = unsigned char;
  using Mask = unsigned char;  // 0xFF where a test holds
  using Counts = int;

  static Mask holds(bool test) { return test ? 0xFF : 0; }
  static Lanes load(const unsigned char* from) { return *from; }
  static void store(unsigned char* to, Lanes lanes) { *to = lanes; }
  static Mask equal(Lanes block, unsigned char c) { return holds(block == c); }
  static Mask plain(Lanes block) { return holds(PLAIN[block]); }
  static Mask control(Lanes block) { return holds(block < 32); }
  static Lanes code(Lanes block) {
    return static_cast<Lanes>(std::min<unsigned>(block, QUESTION_CODE));
  }
  static Lanes splat(unsigned char c) { return c; }
  static Mask none() { return 0; }
  static Lanes select(Mask where, Lanes a, Lanes b) { return where != 0 ? a : b; }
  static Mask both(Mask a, Mask b) { return a & b; }
  static Mask either(Mask a, Mask b) { return a | b; }
  static Mask but_not(Mask a, Mask b) { return a & static_cast<Mask>(~b); }
  static bool any(Mask mask) { return mask != 0; }
  static std::uint64_t bits(Mask mask) { return mask & 1u; }
  static Counts no_counts() { return 0; }
  static Counts tally(Counts counts, Mask mask) { return counts + (mask & 1); }
  static int sum(Counts counts) { return counts; }
  static int count(std::uint64_t bits) { return count_bits_by_halves(bits); }
};

}  // namespace

extern const KernelSteps PORTABLE_STEPS = steps_of<PortableKernel>();

}  // namespace quendle
