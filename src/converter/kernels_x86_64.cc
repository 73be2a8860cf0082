// The kernels of an x86-64 build, best first, with what each needs of the
// processor.  Compiled for the x86-64 baseline, so that asking the
// processor runs anywhere.
#include <cpuid.h>

#include <span>

#include "converter/kernel.h"

namespace quendle {
namespace {

bool always() { return true; }

// Whether the processor has what kernel_avx2.cc is compiled for.  Not
// every compiler's own test knows LZCNT; CPUID tells it in bit 5 of ECX of
// leaf 0x80000001.
bool has_avx2_kernel() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

const Kernel KERNELS[] = {
    {"avx2", "AVX2, BMI1, BMI2, LZCNT, POPCNT", has_avx2_kernel, AVX2_STEPS},
    {"sse2", "nothing beyond x86-64", always, SSE2_STEPS},
    {"swar", "nothing", always, SWAR_STEPS},
    {"portable", "nothing", always, PORTABLE_STEPS},
};

}  // namespace

std::span<const Kernel> kernels() { return KERNELS; }

}  // namespace quendle
