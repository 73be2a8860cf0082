// The extensions of an x86-64 processor that a kernel may need, by the
// names the compiler gives them (-mNAME), and how to ask for each.  Compiled for the x86-64
// baseline, so that asking the processor runs anywhere.
#include <cpuid.h>

#include <span>

#include "converter/kernel.h"

namespace quendle {
namespace {

// Not every compiler's own test knows LZCNT; CPUID tells it in bit 5 of
// ECX of leaf 0x80000001.
bool has_lzcnt() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

// The compiler's test wants each name as a literal.  Its tests of the
// extensions that keep state in registers of their own (AVX) also
// ask whether the system saves those registers.
#define QUENDLE_EXTENSION(name)                            \
  {                                                        \
    name, [] { return __builtin_cpu_supports(name) != 0; } \
  }
const Extension EXTENSIONS[] = {
    QUENDLE_EXTENSION("popcnt"), QUENDLE_EXTENSION("ssse3"), QUENDLE_EXTENSION("sse4.1"),
    QUENDLE_EXTENSION("sse4.2"), QUENDLE_EXTENSION("avx"),   QUENDLE_EXTENSION("avx2"),
    QUENDLE_EXTENSION("bmi"),    QUENDLE_EXTENSION("bmi2"),  {"lzcnt", has_lzcnt},
};
#undef QUENDLE_EXTENSION

}  // namespace

std::span<const Extension> known_extensions() { return EXTENSIONS; }

}  // namespace quendle
