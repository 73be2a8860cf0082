// convert_file, which hands each input to the best kernel this processor
// supports, and put_text_char.  The converter itself is under converter/:
// loop.h opens with its method, docs/converter.md explains it.
#include "converter.h"

#include "converter/kernel.h"
#include "converter/rules.h"

namespace quendle {

const Kernel& chosen_kernel() {
  // Asked once: CPUID can cost a trip to the hypervisor, a few
  // microseconds for each of 10,000 small inputs.
  static const Kernel& chosen = []() -> const Kernel& {
    for (const Kernel& kernel : kernels()) {
      if (kernel.supported()) return kernel;
    }
    return kernels().back();
  }();
  return chosen;
}

void convert_file(InputStream& in, const JobSettings& settings, OutputStream& out) {
  chosen_kernel().steps.convert(in, settings, out);
}

void put_text_char(OutputStream& out, unsigned char c) {
  const CharText& text = ESCAPED[c];
  for (unsigned i = 0; i < text.length; ++i) put_raw(out, text.bytes[i]);
}

}  // namespace quendle
