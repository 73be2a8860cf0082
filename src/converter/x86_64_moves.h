// The selects of a span as conditional moves in inline assembly, for the
// x86-64 kernels: the compiler would make some of them branches, and which
// way they go follows the text, so a branch would be mispredicted.
#ifndef QUENDLE_CONVERTER_X86_64_MOVES_H
#define QUENDLE_CONVERTER_X86_64_MOVES_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace quendle {
namespace {  // see rules.h

struct X86Moves {
  // Where the lowest set bit of `bits`, which holds one, stands: TZCNT
  // where the processor has it, BSF elsewhere, which agree on a bit that
  // is set.  The compiler puts a clearing of the destination before each
  // TZCNT, against a false dependence on it that some processors have;
  // in a span's writing pass the destination is ready long before.
  [[gnu::always_inline]] static std::int64_t first_bit(std::uint64_t bits) {
    std::int64_t at;
    asm("rep bsf %1, %0" : "=r"(at) : "r"(bits) : "cc");
    return at;
  }
  // The bit one above the highest set bit of `bits`, which holds one, and
  // the lowest where that is the top bit: BSR, which every x86-64 processor
  // has, and a rotate, for the three instructions of a leading zero count
  // and a shift, with a clearing ahead of the count and a constant.
  [[gnu::always_inline]] static std::uint64_t bit_above_highest(std::uint64_t bits) {
    std::int64_t at;
    asm("bsr %1, %0" : "=r"(at) : "r"(bits) : "cc");
    return std::rotl(std::uint64_t{2}, static_cast<int>(at));
  }
  // `a` where `x` < `bound`, else `b`.
  template <class T>
  [[gnu::always_inline]] static T select_below(unsigned x, unsigned bound, T a, T b) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    asm("cmp %2, %1\n\tcmovb %3, %0" : "+r"(b) : "r"(x), "ri"(bound), "r"(a) : "cc");
    return b;
  }
  // As PlainMoves::next_marked (bits.h), by conditional moves on the flags
  // of the step that clears the bit, and with the chunk after in hand, so
  // that no load waits on the step of the chunk before: the word two
  // chunks on is loaded at each step, and kept where `bits` moves on.
  [[gnu::always_inline]] static void next_marked(std::uint64_t& bits, std::uint64_t& ahead,
                                                 std::int64_t& chunk, const std::uint64_t* marked) {
    std::uint64_t further;
    std::memcpy(&further, reinterpret_cast<const unsigned char*>(marked) + chunk + 16, 8);
    const std::int64_t later = chunk + 8;
    std::uint64_t spare;
#ifdef __BMI__
    asm("blsr %[bits], %[bits]\n\t"
#else
    asm("lea -1(%[bits]), %[spare]\n\t"
        "and %[spare], %[bits]\n\t"
#endif
        "cmovz %[ahead], %[bits]\n\t"
        "cmovz %[further], %[ahead]\n\t"
        "cmovz %[later], %[chunk]"
        : [bits] "+r"(bits), [ahead] "+r"(ahead), [chunk] "+r"(chunk), [spare] "=&r"(spare)
        : [further] "r"(further), [later] "r"(later)
        : "cc");
  }
};

}  // namespace
}  // namespace quendle

#endif
