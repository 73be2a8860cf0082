// The kernels of a build for a processor with no kernel of its own.
#include <span>

#include "converter/kernel.h"

namespace quendle {
namespace {

bool always() { return true; }

const Kernel KERNELS[] = {
    {"swar", "nothing", always, SWAR_STEPS},
    {"portable", "nothing", always, PORTABLE_STEPS},
};

}  // namespace

std::span<const Kernel> kernels() { return KERNELS; }

}  // namespace quendle
