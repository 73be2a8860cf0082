// The kernels of this build, best first, from the list that CMakeLists.txt
// writes of the kernels it declares (quendle_kernel): each entry gives a
// kernel's name, its steps and what it needs of the processor, from which
// the test of whether the processor has it is made here.
#include <cstddef>
#include <span>
#include <string_view>

#include "converter/kernel.h"

namespace quendle {
namespace {

bool processor_has(std::string_view extension) {
  for (const Extension& known : known_extensions()) {
    if (known.name == extension) return known.present();
  }
  return false;
}

// Whether the processor has every extension of `needs`, named as in
// Kernel::needs.
bool processor_has_all(std::string_view needs) {
  while (!needs.empty()) {
    const std::size_t space = needs.find(' ');
    if (!processor_has(needs.substr(0, space))) return false;
    needs.remove_prefix(space == std::string_view::npos ? needs.size() : space + 1);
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
