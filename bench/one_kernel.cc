// The program with one kernel in place of the choice of the best: the
// kernel named by QUENDLE_KERNEL_NAME, so that bench/side_by_side.py can
// time each on the same machine.  A kernel the processor lacks ends the
// run with a message.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "converter.h"
#include "converter/kernel.h"

namespace quendle {

namespace {

const Kernel& named_kernel() {
  for (const Kernel& kernel : kernels()) {
    if (kernel.name == std::string_view(QUENDLE_KERNEL_NAME)) {
      if (kernel.supported()) return kernel;
      std::fprintf(stderr, "%s: the processor lacks it\n", QUENDLE_KERNEL_NAME);
      std::exit(2);
    }
  }
  std::fprintf(stderr, "%s: no such kernel in this build\n", QUENDLE_KERNEL_NAME);
  std::exit(2);
}

}  // namespace

const Kernel& chosen_kernel() {
  static const Kernel& chosen = named_kernel();
  return chosen;
}

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  chosen_kernel().steps.convert(in, settings, out);
}

}  // namespace quendle
