// Bit helpers of the converter: masks, counts, a remainder without a
// divide, and the selects that must not become branches.
#ifndef QUENDLE_CONVERTER_BITS_H
#define QUENDLE_CONVERTER_BITS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "converter/kernel.h"

namespace quendle {
namespace {  // see rules.h

// The bits below bit `at`, for `at` from 0 to 64.
constexpr std::uint64_t below(std::int64_t at) {
  return at >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << at) - 1;
}

// A population count in plain operations, for processors whose baseline
// has no instruction for it (the library's fallback is a call).
constexpr int count_bits_by_halves(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// The value itself, hidden from the optimizer: what it could work out about
// the value would let it turn the selects behind into branches on it,
// which the text would then decide.
template <class T>
[[gnu::always_inline]] inline T opaque(T value) {
  asm("" : "+r"(value));
  return value;
}

// The zero bits above the highest set bit, 64 for none, with no branch on
// whether there is one: without an instruction for it, the library's count
// tests for none by a branch, which the text would decide.
[[gnu::always_inline]] inline std::int64_t leading_zeros(std::uint64_t bits) {
#ifdef __LZCNT__
  return std::countl_zero(bits);
#else
  return __builtin_clzll(bits | 1) + static_cast<int>(opaque(bits) == 0);
#endif
}

// The zero bits above the highest set bit of `bits`, which holds one.
// Without LZCNT, a BSR, with no test for none.
[[gnu::always_inline]] inline std::int64_t leading_zeros_given_one(std::uint64_t bits) {
#if defined(__x86_64__) && !defined(__LZCNT__)
  std::int64_t at;
  asm("bsr %1, %0" : "=r"(at) : "r"(bits) : "cc");
  return 63 - at;
#else
  return std::countl_zero(bits);
#endif
}

// Where the highest set bit stands, or -1 for none, with no branch on
// whether there is one.  Without LZCNT, a BSR, which sets the zero flag
// for none, and one move on it.
[[gnu::always_inline]] inline std::int64_t last_bit(std::uint64_t bits) {
#if defined(__x86_64__) && !defined(__LZCNT__)
  std::int64_t at;
  asm("bsr %1, %0\n\tcmovz %2, %0" : "=&r"(at) : "r"(bits), "r"(std::int64_t{-1}) : "cc");
  return at;
#else
  return 63 - leading_zeros(bits);
#endif
}

// The highest set bit of `bits`, which holds one, alone.
[[gnu::always_inline]] inline std::uint64_t highest_bit(std::uint64_t bits) {
  return (std::uint64_t{1} << 63) >> __builtin_clzll(bits);
}

// The bits up to and through the lowest set bit; all of them for none.
constexpr std::uint64_t through_lowest_bit(std::uint64_t bits) { return bits ^ (bits - 1); }

// Where the `count`th set bit of `bits` stands (from 1), or CHUNK when
// there are fewer.
template <class K>
[[gnu::always_inline]] inline std::int64_t nth_bit(std::uint64_t bits, std::int64_t count) {
  if (K::count(bits) < count) return CHUNK;
  for (; count > 1; --count) bits &= bits - 1;
  return std::countr_zero(bits);
}

// n % d for n below 2^32 and d from 1 to 16, without a divide: the
// remainder by a multiplicative inverse that is exact in that range.
constexpr std::uint64_t small_remainder(std::uint64_t n, std::uint64_t inverse, std::uint64_t d) {
  const std::uint64_t fraction = inverse * n;  // wraps by design
  return ((fraction >> 32) * d + (((fraction & 0xFFFFFFFF) * d) >> 32)) >> 32;
}

constexpr std::uint64_t inverse_of(std::uint64_t d) { return UINT64_MAX / d + 1; }

constexpr bool small_remainder_is_exact() {
  for (std::uint64_t d = 1; d <= 16; ++d) {
    for (std::uint64_t n : {0ull, 1ull, 7ull, 8ull, 15ull, 16ull, 17ull, 4095ull, 65535ull,
                            1000003ull, 0x7FFFFFFFull, 0xFFFFFFF0ull, 0xFFFFFFFFull}) {
      if (small_remainder(n, inverse_of(d), d) != n % d) return false;
    }
  }
  return true;
}
static_assert(small_remainder_is_exact());

// The widest vector the code is compiled for, in bytes: a vector of 32
// bytes where there are only 16-byte registers goes through the stack.
#ifdef __AVX__
inline constexpr std::ptrdiff_t COPY_VECTOR = 32;
#else
inline constexpr std::ptrdiff_t COPY_VECTOR = 16;
#endif

// Copies CHUNK bytes in vectors of COPY_VECTOR bytes: two stores where the
// code is compiled for AVX2, four elsewhere, which a plain copy would not
// give.  The loads come first: as far as the compiler knows, a store may
// change the bytes still to load.
[[gnu::always_inline]] inline void copy_chunk(unsigned char* to, const unsigned char* from) {
  using Lanes = unsigned char __attribute__((vector_size(COPY_VECTOR)));
  Lanes part[CHUNK / COPY_VECTOR];
  for (std::ptrdiff_t i = 0; i < CHUNK / COPY_VECTOR; ++i) {
    std::memcpy(&part[i], from + i * COPY_VECTOR, COPY_VECTOR);
  }
  for (std::ptrdiff_t i = 0; i < CHUNK / COPY_VECTOR; ++i) {
    std::memcpy(to + i * COPY_VECTOR, &part[i], COPY_VECTOR);
  }
}

// The selects and bit steps of a span's writing pass, where no compiler
// may make them branches: which way each goes follows the text.  On x86-64
// they are conditional moves in inline assembly, which the compiler would
// not always choose; elsewhere masks.

// Where the lowest set bit of `bits`, which holds one, stands.  On x86-64
// TZCNT or BSF, which agree on a bit that is set, with no clearing of the
// destination ahead of it, which the compiler puts there.
[[gnu::always_inline]] inline std::int64_t first_bit(std::uint64_t bits) {
#ifdef __x86_64__
  std::int64_t at;
  asm("rep bsf %1, %0" : "=r"(at) : "r"(bits) : "cc");
  return at;
#else
  return __builtin_ctzll(bits);
#endif
}

// The bit one above the highest set bit of `bits`, which holds one, and the
// lowest where that is the top bit.
[[gnu::always_inline]] inline std::uint64_t bit_above_highest(std::uint64_t bits) {
#ifdef __x86_64__
  std::int64_t at;
  asm("bsr %1, %0" : "=r"(at) : "r"(bits) : "cc");
  return std::rotl(std::uint64_t{2}, static_cast<int>(at));
#else
  return std::rotl(highest_bit(bits), 1);
#endif
}

// `a` where `x` < `bound`, else `b`.
template <class T>
[[gnu::always_inline]] inline T select_below(unsigned x, unsigned bound, T a, T b) {
#ifdef __x86_64__
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  asm("cmp %2, %1\n\tcmovb %3, %0" : "+r"(b) : "r"(x), "ri"(bound), "r"(a) : "cc");
  return b;
#else
  using Bits = std::make_unsigned_t<T>;
  const Bits where = Bits{0} - static_cast<Bits>(opaque(x) < bound);
  return static_cast<T>((static_cast<Bits>(a) & where) | (static_cast<Bits>(b) & ~where));
#endif
}

// Clears the lowest bit of `bits`, and where that leaves none, moves on to
// the next chunk of `marked`: `bits` becomes what it lists, `ahead` what the
// chunk after it lists, and `chunk` steps on by 8, the size of its bits.
// On x86-64 by conditional moves on the flags of the clearing step, with
// the word two chunks on loaded at each step, so that no load waits for
// the step of the chunk before.  As masks, `ahead` is loaded once `chunk`
// has stepped: a select of it took more than the wait for the load.
[[gnu::always_inline]] inline void next_marked(std::uint64_t& bits, std::uint64_t& ahead,
                                               std::int64_t& chunk, const std::uint64_t* marked) {
#ifdef __x86_64__
  std::uint64_t further;
  std::memcpy(&further, reinterpret_cast<const unsigned char*>(marked) + chunk + 16, 8);
  const std::int64_t later = chunk + 8;
  std::uint64_t spare;
  asm("lea -1(%[bits]), %[spare]\n\t"
      "and %[spare], %[bits]\n\t"
      "cmovz %[ahead], %[bits]\n\t"
      "cmovz %[further], %[ahead]\n\t"
      "cmovz %[later], %[chunk]"
      : [bits] "+r"(bits), [ahead] "+r"(ahead), [chunk] "+r"(chunk), [spare] "=&r"(spare)
      : [further] "r"(further), [later] "r"(later)
      : "cc");
#else
  bits &= bits - 1;
  const std::uint64_t done = std::uint64_t{0} - static_cast<std::uint64_t>(opaque(bits) == 0);
  chunk += static_cast<std::int64_t>(done & 8);
  bits |= ahead & done;
  std::memcpy(&ahead, reinterpret_cast<const unsigned char*>(marked) + chunk + 8, 8);
#endif
}

}  // namespace
}  // namespace quendle

#endif
