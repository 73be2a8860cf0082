// A kernel of the tests' own, at the far limit of the kernel contract: its
// block is a whole chunk, and a test's mask is the chunk's bits, not lanes,
// as the mask registers of some instruction sets give them.  No processor
// runs it; every build tests the steps with it (each_kernel.h), so that a
// block of a whole chunk and a mask of its own type keep working where no
// kernel of the build has them.
#include <bit>
#include <cstdint>
#include <cstring>

#include "converter/bits.h"
#include "converter/kernel.h"
#include "converter/loop.h"
#include "converter/rules.h"
#include "each_kernel.h"

namespace quendle::test {
namespace {

struct WholeChunkKernel {
  static constexpr KernelParts PARTS = {.pair_texts = false,
                                        .span_specials_one_by_one = false,
                                        .population_count = true,
                                        .own_span_classifier = false};
  static constexpr int WIDTH = CHUNK;
  struct Lanes {
    unsigned char bytes[CHUNK];
  };
  using Mask = std::uint64_t;  // bit i for byte i
  using Counts = int;

  template <class Test>
  static Mask where(const Lanes& block, Test holds) {
    Mask mask = 0;
    for (int i = 0; i < CHUNK; ++i) mask |= Mask{holds(block.bytes[i])} << i;
    return mask;
  }
  static Lanes load(const unsigned char* from) {
    Lanes lanes;
    std::memcpy(lanes.bytes, from, CHUNK);
    return lanes;
  }
  static void store(unsigned char* to, Lanes lanes) { std::memcpy(to, lanes.bytes, CHUNK); }
  static Lanes splat(unsigned char c) {
    Lanes lanes;
    std::memset(lanes.bytes, c, CHUNK);
    return lanes;
  }
  static Lanes code(Lanes block) {
    for (unsigned char& b : block.bytes) b = b < QUESTION_CODE ? b : QUESTION_CODE;
    return block;
  }
  static Mask equal(Lanes block, unsigned char c) {
    return where(block, [c](unsigned char b) { return b == c; });
  }
  static Mask plain(Lanes block) {
    return where(block, [](unsigned char b) { return PLAIN[b]; });
  }
  static Mask control(Lanes block) {
    return where(block, [](unsigned char b) { return b < 32; });
  }
  static Mask none() { return 0; }
  static Mask both(Mask a, Mask b) { return a & b; }
  static Mask either(Mask a, Mask b) { return a | b; }
  static Mask but_not(Mask a, Mask b) { return a & ~b; }
  static bool any(Mask mask) { return mask != 0; }
  static std::uint64_t bits(Mask mask) { return mask; }
  static Lanes select(Mask where, Lanes a, Lanes b) {
    for (int i = 0; i < CHUNK; ++i) {
      if (((where >> i) & 1) != 0) b.bytes[i] = a.bytes[i];
    }
    return b;
  }
  static Counts no_counts() { return 0; }
  static Counts tally(Counts counts, Mask mask) { return counts + std::popcount(mask); }
  static int sum(Counts counts) { return counts; }
  static int count(std::uint64_t bits) { return std::popcount(bits); }
};

bool always() { return true; }

const KernelSteps WHOLE_CHUNK_STEPS = steps_of<WholeChunkKernel>();

}  // namespace

const Kernel WHOLE_CHUNK_KERNEL = {"whole_chunk", "", always, WHOLE_CHUNK_STEPS};

}  // namespace quendle::test
