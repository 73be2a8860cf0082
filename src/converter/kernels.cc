// The kernels of this build, best first, from the list that CMakeLists.txt
// writes of the kernels it declares (quendle_kernel): each entry gives a
// kernel's name, its steps and what it needs of the processor, from which
// the test of whether the processor has it is made here.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "converter/kernel.h"

namespace quendle {
namespace {

// Whether the processor has every extension of `needs`, named as in
// Kernel::needs: each one that the build can ask about, and no other.
bool processor_has_all(std::string_view needs) {
  while (!needs.empty()) {
    const std::size_t end = std::min(needs.find(' '), needs.size());
    const auto known =
        std::ranges::find(known_extensions(), needs.substr(0, end), &Extension::name);
    if (known == known_extensions().end() || !known->present()) return false;
    needs.remove_prefix(std::min(end + 1, needs.size()));
  }
  return true;
}

}  // namespace

#define QUENDLE_KERNEL(name, steps, needs) extern const KernelSteps steps;
#include "kernel_list.inc"
#undef QUENDLE_KERNEL

namespace {

// Each kernel's test is asked once: CPUID can cost a trip to the
// hypervisor.
#define QUENDLE_KERNEL(name, steps, needs)             \
  {name, needs,                                        \
   [] {                                                \
     static const bool has = processor_has_all(needs); \
     return has;                                       \
   },                                                  \
   steps},
const Kernel KERNELS[] = {
#include "kernel_list.inc"
};
#undef QUENDLE_KERNEL

}  // namespace

std::span<const Kernel> kernels() { return KERNELS; }

}  // namespace quendle
